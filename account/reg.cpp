#include "account/reg.h"

QPointer<Tfrmreg> frmreg;

Tfrmreg::Tfrmreg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmreg"));
    setWindowTitle(QStringLiteral("用户注册"));
    setFixedSize(303, 175);
}
