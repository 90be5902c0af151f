#pragma once

#include <QDialog>
#include <QPointer>

// The registration dialog.
class Tfrmreg final : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmreg(QWidget* owner);
};

// The newest registration dialog.
extern QPointer<Tfrmreg> frmreg;
