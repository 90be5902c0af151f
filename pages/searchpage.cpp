/*
 * Builds the search controls and turns the typed words into a marketplace search address that
 * opens in the browser. Both buttons and the Enter key end in one search routine, told apart by a
 * single flag. No search state is kept: the words are read from the edit each time.
 */
#include "pages/searchpage.h"

#include "widgets/browser.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/servicemessages.h"
#include "platform/codepage.h"
#include "protocol/address.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorrin {
SearchPage::SearchPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet4"));

    makeRedLabel(this, "Label12", 13, 15, 516, 13,
                 QStringLiteral("若您没有找到您要购买的宝贝有可返款的，可试着在此处直接搜索，此处搜索结果全部"
                                "为可返款的"));
    makeRedLabel(this, "Label14", 13, 36, 468, 13,
                 QStringLiteral("搜索完查看宝贝详细页面的时候，可复制地址栏中的宝贝地址粘贴到要购买的宝贝地址处"));
    QLabel* wordsCaption =
        makeLabel(this, "Label13", 8, 79, 340, 19, QStringLiteral("请输入您要搜索的可返款的宝贝名称："), kaiFont(19));
    wordsEdit_ = makeEdit(this, "bbsearch", 11, 120, 573, 28);
    marketplaceButton_ = makeButton(this, "Button5", 56, 167, 216, 45, QStringLiteral("淘宝网搜索"), kaiFont(16));
    mallButton_ = makeButton(this, "Button6", 334, 168, 216, 45, QStringLiteral("淘宝商城搜索"), kaiFont(16));

    // The caption is a separate label, so the edit takes its screen-reader name from it.
    wordsCaption->setBuddy(wordsEdit_);
    wordsEdit_->setAccessibleName(spokenCaption(wordsCaption));

    connectHandler(marketplaceButton_, &QPushButton::clicked, this, [this] { search(false); });
    // Enter in the words searches, as the first button does.
    connect(wordsEdit_, &QLineEdit::returnPressed, marketplaceButton_, &QPushButton::click);
    connectHandler(mallButton_, &QPushButton::clicked, this, [this] { search(true); });
}

QList<QWidget*> SearchPage::keyboardOrder() const
{
    // The edit first, then the buttons from left to right.
    return {wordsEdit_, marketplaceButton_, mallButton_};
}

void SearchPage::search(bool mallOnly)
{
    // The words go in the system code page; one the code page lacks would
    // reach the marketplace as "?".
    const QString words = wordsEdit_->text();
    // A false result ends the search before any address is built.
    if (!sendableInCodePage(window(), QStringLiteral("宝贝名称"), words))
        return;
    // The address is built from code-page bytes, not the QString, so the check above must come
    // before this conversion.
    openInBrowser(protocol::searchAddress(codepage::encode(words),
                                          mallOnly ? protocol::SearchIn::Mall : protocol::SearchIn::Marketplace),
                  window());
}

}  // namespace quorrin
