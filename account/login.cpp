#include "account/login.h"

QPointer<Tfrmlogin> frmlogin;

Tfrmlogin::Tfrmlogin(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmlogin"));
    setWindowTitle(QStringLiteral("用户登录"));
    setFixedSize(304, 168);
}
