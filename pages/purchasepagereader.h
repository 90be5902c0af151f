#pragma once

#include "journal/purchaselistpages.h"

#include <QString>

class QWidget;

namespace quorrin {

class ServiceChannel;

// The reader of the purchased-items list's pages that a window gives
// PurchaseListPages: each page is asked for `code` on a connection of its
// own, through askService, showing nothing when it fails. `gone` is set when
// `asker` went away during a page's wait; the caller then touches nothing.
// `channel` and `gone` must outlive the reader.
PurchaseListPages::ReadPage purchasePageReader(QWidget* asker, ServiceChannel& channel, const QString& code,
                                               bool& gone);

}  // namespace quorrin
