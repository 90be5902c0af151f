#pragma once

#include <QList>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quorrin {

// The fourth page: a marketplace search for rebate items, opened in the
// browser.
class SearchPage final : public QWidget {
    Q_OBJECT

public:
    explicit SearchPage(QWidget* parent = nullptr);
    QList<QWidget*> keyboardOrder() const;

private:
    void search(bool mallOnly);

    QLineEdit* wordsEdit_ = nullptr;
    QPushButton* marketplaceButton_ = nullptr;
    QPushButton* mallButton_ = nullptr;
};

}  // namespace quorrin
