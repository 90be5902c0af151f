#include "app/Unit1.h"

// Page 1: the item rebate lookup and its purchase link.

void TForm1::Button1Click() {}

void TForm1::Button3Click() {}
