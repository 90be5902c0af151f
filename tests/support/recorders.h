#pragma once

#include "widgets/browser.h"
#include "widgets/messageboxes.h"
#include "widgets/savedialogs.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace quorrin {

// A message box as it was shown: owner's object name (empty for the
// application box), text, caption, icon.
struct ShownBox {
    QString owner;
    QString text;
    QString caption;
    BoxIcon icon;
    QString copyable = {};  // what its copy button copies, if it has one
    QString address = {};   // the address a box of showAddress shows
};

// Records message boxes instead of showing them, and answers at once. While
// it is installed every box goes to it. `onShow` runs while the box "shows",
// to act inside a modal wait.
class BoxRecorder final : public MessageBoxes {
public:
    BoxRecorder() { setMessageBoxes(this); }
    ~BoxRecorder() override { setMessageBoxes(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) override;
    // Recorded with the Warning icon; copied when `copies` is set and the
    // box offers it.
    bool showAddress(QWidget* owner, const QString& text, const QString& caption, const QString& address,
                     bool offerCopy) override;
    bool copies = false;
    // Recorded with the Question icon; answered with `answer`.
    bool ask(QWidget* owner, const QString& text, const QString& caption) override;
    bool answer = false;

    QList<ShownBox> boxes;
    std::function<void(const ShownBox&)> onShow;
};

// Records the addresses handed to the browser.
class BrowserRecorder final : public Browser {
public:
    BrowserRecorder() { setBrowser(this); }
    ~BrowserRecorder() override { setBrowser(nullptr); }
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    void open(const QUrl& address, QWidget* owner, std::function<void(bool)> done) override
    {
        opened.append(address.toString(QUrl::FullyEncoded));
        owners.append(owner ? owner->objectName() : QString());
        if (failsLater)
            QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        else
            done(canOpen);
    }

    // Each address as it was handed over, fully encoded, and the object
    // name of the window it was handed over for (empty for none).
    QList<QString> opened;
    QList<QString> owners;
    bool canOpen = true;
    bool failsLater = false;  // the opener starts, then exits with an error
};

// A save dialog as it was asked: owner's object name, caption, suggested
// file name.
struct AskedSave {
    QString owner;
    QString caption;
    QString suggestedName;
};

// Records the save dialogs asked for instead of showing them, and answers at
// once with `path` (empty: the user cancelled).
class SaveDialogRecorder final : public SaveDialogs {
public:
    SaveDialogRecorder() { setSaveDialogs(this); }
    ~SaveDialogRecorder() override { setSaveDialogs(nullptr); }
    SaveDialogRecorder(const SaveDialogRecorder&) = delete;
    SaveDialogRecorder& operator=(const SaveDialogRecorder&) = delete;

    QString askSavePath(QWidget* owner, const QString& caption, const QString& suggestedName) override;

    QString path;
    QList<AskedSave> asked;
};

}  // namespace quorrin
