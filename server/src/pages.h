#pragma once

#include <QString>

// The service's small web pages, in Chinese, as complete UTF-8 HTML.
namespace quorrin::pages {

QString home();
QString feedbackForm();
QString feedbackThanks();
QString feedbackRefused(const QString& why);
QString gifts();
QString notFound();

}  // namespace quorrin::pages
