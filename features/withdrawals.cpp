#include "app/Unit1.h"

// Page 3: the withdrawable cash, the withdrawal history and new withdrawals.

void TForm1::LoadWithdrawalList() {}

void TForm1::btnrefresh2Click() {}

void TForm1::Button2Click() {}

void TForm1::Button4Click() {}
