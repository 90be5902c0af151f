#pragma once

#include <string>
#include <string_view>

// The service's small web pages, in Chinese, as complete UTF-8 HTML.
namespace quorrin::pages {

std::string home();
std::string feedbackForm();
std::string feedbackThanks();
std::string feedbackRefused(std::string_view why);
std::string gifts();
std::string notFound();

}  // namespace quorrin::pages
