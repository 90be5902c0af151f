#pragma once

#include <QString>

#include <exception>

namespace quorrin {

// An error that escapes an event handler and reaches the general error report.
// It carries the text that the report shows.
class AppError final : public std::exception {
public:
    explicit AppError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

}  // namespace quorrin
