#include "app/Unit1.h"

// Page 2: the purchased rebate items, page by page.

void TForm1::LoadPurchaseList() {}

void TForm1::btnprevClick() {}

void TForm1::btnnextClick() {}

void TForm1::btnrefreshClick() {}
