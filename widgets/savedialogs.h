#pragma once

#include <QString>

class QWidget;

namespace quorrin {

// Asks where to save a file. Production shows the platform's save dialog for
// CSV files, starting in the user's documents folder with `suggestedName`;
// tests install a recorder that answers at once.
class SaveDialogs {
public:
    virtual ~SaveDialogs() = default;
    // The chosen path; empty when the user cancelled.
    virtual QString askSavePath(QWidget* owner, const QString& caption, const QString& suggestedName) = 0;
};

// The dialogs in use: the real file dialog unless a test has installed others.
SaveDialogs& saveDialogs();
// Installs dialogs (not owned); nullptr restores the real one.
void setSaveDialogs(SaveDialogs* dialogs);

}  // namespace quorrin
