#pragma once

#include "platform/messageboxes.h"
#include "platform/settingsstore.h"

#include <QString>
#include <QWidget>

class ClickLabel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class ServiceChannel;
class TEdit;

// The main window: the banner, the four pages, the strip of link and account
// labels, and the state that the features share. Controls are public and
// carry their names as object names, so the dialogs (through Form1) and the
// tests reach them by name.
class TForm1 final : public QWidget {
    Q_OBJECT

public:
    // The settings store factory gives each load and save step a store of
    // its own.
    explicit TForm1(SettingsStoreFactory settings, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls of the window itself.
    QLabel* Image1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    ClickLabel* lblweb = nullptr;
    ClickLabel* lblly = nullptr;
    QLabel* lbluserinfo = nullptr;
    QLabel* lbljf = nullptr;
    ClickLabel* lbljfhl = nullptr;
    ClickLabel* lbllogin = nullptr;
    ClickLabel* lblexit = nullptr;
    ClickLabel* lblreg = nullptr;

    // Page 1: item rebate lookup.
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    TEdit* bburl = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lblname = nullptr;
    QLabel* lblprice = nullptr;
    QLabel* lblf = nullptr;
    QLabel* lbls = nullptr;
    QPushButton* Button3 = nullptr;

    // Page 2: purchased rebate items.
    QWidget* TabSheet2 = nullptr;
    QLabel* Label11 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* lblpageinfo = nullptr;
    QPushButton* btnprev = nullptr;
    QPushButton* btnnext = nullptr;
    QPushButton* btnrefresh = nullptr;

    // Page 3: withdrawals to Alipay.
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QTreeWidget* ListView2 = nullptr;
    QLabel* Panel2 = nullptr;
    QPushButton* btnrefresh2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label2 = nullptr;
    TEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;

    // Page 4: rebate search.
    QWidget* TabSheet4 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* bbsearch = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;

    // The channel to the service, shared with the dialogs.
    ServiceChannel* IdHTTP1 = nullptr;

    // Shared state.
    QString bblink;
    QString alipayacct;
    QString rndcode;
    bool listloaded = false;
    bool txloaded = false;
    qint32 pagetotal = 0;
    qint32 curpage = 0;
    qint32 reccount = 0;
    QString cashable;

    // Settings: load at creation, save at close, follow the Alipay account edit.
    void FormCreate();
    void FormClose();
    void Edit2Exit();

    // Link labels, account labels, the item address field, the tab change.
    void lblwebClick();
    void lbllyClick();
    void lbljfhlClick();
    void lblloginClick();
    void lblregClick();
    void lblexitClick();
    void bburlClick();
    void PageControl1Change();

    // The two display states of the account labels.
    void showSignedIn();
    void showSignedOut();

    // Page 1.
    void Button1Click();
    void Button3Click();
    // Page 2.
    void LoadPurchaseList();
    void btnprevClick();
    void btnnextClick();
    void btnrefreshClick();
    // Page 3.
    void LoadWithdrawalList();
    void btnrefresh2Click();
    void Button2Click();
    void Button4Click();
    // Page 4.
    void Button5Click();
    void Button6Click();

signals:
    // The window has been closed and its settings saved.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildLookupPage();
    void buildPurchasesPage();
    void buildWithdrawalsPage();
    void buildSearchPage();
    void connectHandlers();

    SettingsStoreFactory settings_;
};

// The one main window, for the dialogs; null while none exists.
extern TForm1* Form1;

// Texts shared by the features.
namespace texts {
inline const QString kPromptCaption = QStringLiteral("提示信息");
inline const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
}  // namespace texts

// The most rows a list shows. The service pages its lists 20 records at a
// time; a reply with more records than this says nothing a user could read,
// and showing them all would let one reply take gigabytes.
inline constexpr int kMaxListRows = 100000;

// The network failure message, owned by the window whose handler made the
// request: every failure of a service request looks the same to the user.
inline void showNetworkFailure(QWidget* owner)
{
    messageBoxes().show(owner, texts::kNetworkFailure, texts::kPromptCaption, BoxIcon::Warning);
}

// True when the value can go to the service as typed. Raw values leave in the
// system code page, which would put "?" for a character it lacks: an Alipay
// account or a password would then not be the one typed. Such a value is
// refused with a box owned by `owner` that names the characters.
bool sendableInCodePage(QWidget* owner, const QString& what, const QString& value);
