#include "app/Unit1.h"

// Page 4: the marketplace search for rebate items.

void TForm1::Button5Click() {}

void TForm1::Button6Click() {}
