#include "widgets/savedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace quorrin {

namespace {

class RealSaveDialogs final : public SaveDialogs {
public:
    QString askSavePath(QWidget* owner, const QString& caption, const QString& suggestedName) override
    {
        // The dialog starts in the working folder when the folder it is given
        // is missing, as the documents folder is on a new account: made here,
        // else the home folder.
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            folder = QDir::homePath();
        QFileDialog dialog(owner, caption, QDir(folder).filePath(suggestedName), QStringLiteral("CSV 文件 (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension still gets ".csv", and the
        // dialog's overwrite question is asked about that very file.
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }
};

RealSaveDialogs realDialogs;
SaveDialogs* installed = nullptr;

}  // namespace

SaveDialogs& saveDialogs()
{
    return installed ? *installed : realDialogs;
}

void setSaveDialogs(SaveDialogs* dialogs)
{
    installed = dialogs;
}

}  // namespace quorrin
