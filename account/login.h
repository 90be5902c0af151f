#pragma once

#include <QDialog>
#include <QPointer>

// The login dialog.
class Tfrmlogin final : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(QWidget* owner);
};

// The newest login dialog.
extern QPointer<Tfrmlogin> frmlogin;
