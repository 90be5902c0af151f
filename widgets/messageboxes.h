#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace quorrin {

namespace texts {
// The caption of the program's prompts and warnings.
inline const QString kPromptCaption = QStringLiteral("提示信息");
}  // namespace texts

enum class BoxIcon { Warning, Information, Stop, Question };

// Shows a message box with a single OK button and returns when it has been
// dismissed. With an owner it is that window's box; without one it is the
// application's box, which disables all the application's windows while it
// shows. Texts are always plain text.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) = 0;
    // A warning box that shows `text` and under it `address`, both
    // selectable; with `offerCopy`, a second button "复制地址" puts the
    // address on the clipboard. True when the user copied it.
    virtual bool showAddress(QWidget* owner, const QString& text, const QString& caption, const QString& address,
                             bool offerCopy) = 0;
    // A question with the buttons "是" and "否", "否" the default; true for "是".
    virtual bool ask(QWidget* owner, const QString& text, const QString& caption) = 0;
};

// The real box of showAddress, built in `box`: its exec() gives
// kAddressCopied when the user copied the address. Public for the
// screenshots.
constexpr int kAddressCopied = 2;
void buildAddressBox(QDialog& box, const QString& text, const QString& caption, const QString& address, bool offerCopy);

// The boxes in use: real QMessageBoxes unless a test has installed others.
MessageBoxes& messageBoxes();
// Installs boxes (not owned); nullptr restores the real ones.
void setMessageBoxes(MessageBoxes* boxes);

}  // namespace quorrin
