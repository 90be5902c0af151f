#pragma once

#include <QString>

#include <string>

// The store speaks UTF-8 in std::string; the tests speak QString.
namespace quorrin {

inline std::string u8(const QString& text)
{
    return text.toStdString();
}

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace quorrin
