/*
 * Builds whole HTML documents as strings, with no state kept between calls. Each public function
 * supplies a title and a body to page(), which adds the head, the style, the navigation links and
 * the heading. The strings carry no HTTP status or headers, so those are left to the caller.
 */
#include "pages.h"

#include "text.h"

namespace quorrin::pages {
namespace {

// The title goes through text::html here, but body is inserted as markup: a caller must first
// escape any plain text it puts there.
std::string page(std::string_view title, std::string_view body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + text::html(title) +
           "</title><style>body{font-family:sans-serif;max-width:40em;margin:2em auto;}"
           "nav a{margin-right:1em;}table{border-collapse:collapse;}td,th{border:1px "
           "solid;padding:4px;}</style></head><body>"
           "<nav><a href=\"/\">首页</a><a href=\"/ly.aspx\">问题反馈</a><a href=\"/jfgift.aspx\">积分换礼</a></nav>"
           "<h1>" +
           text::html(title) + "</h1>" + std::string(body) + "</body></html>\n";
}

}  // namespace

std::string home()
{
    return page("Quorrin 返款服务",
                "<p>通过 Quorrin 客户端购买淘宝宝贝，即可获得返款。</p>"
                "<ol><li>在客户端粘贴宝贝地址，查看能省多少钱；</li>"
                "<li>点击返款链接购买；</li>"
                "<li>确认收货后，在客户端查看已购买的返款宝贝，并提取返款到支付宝。</li></ol>"
                "<p>注册并登录后，可以在不同的电脑上查看您的返款信息。</p>");
}

std::string feedbackForm()
{
    // maxlength binds only the browser, so whoever handles the post has to check the lengths
    // itself.
    return page("问题反馈",
                "<form method=\"post\" action=\"/ly.aspx\" accept-charset=\"utf-8\">"
                "<p><label>联系方式：<input name=\"contact\" maxlength=\"100\"></label></p>"
                "<p><label>问题或建议：<br><textarea name=\"message\" rows=\"8\" cols=\"50\" "
                "maxlength=\"2000\"></textarea></label></p>"
                "<p><button type=\"submit\">提交</button></p></form>");
}

std::string feedbackThanks()
{
    return page("问题反馈", "<p>感谢您的反馈，我们会尽快处理。</p>");
}

std::string feedbackRefused(std::string_view why)
{
    // why comes from the caller and page() leaves bodies unescaped, so it is escaped here.
    return page("问题反馈", "<p>提交失败：" + text::html(why) + "</p>");
}

std::string gifts()
{
    return page("积分换礼",
                "<p>注册即送 10 积分。积分可以兑换以下礼品：</p>"
                "<table><tr><th>礼品</th><th>所需积分</th></tr>"
                "<tr><td>手机充值卡 10 元</td><td>1000</td></tr>"
                "<tr><td>精美笔记本</td><td>300</td></tr>"
                "<tr><td>环保购物袋</td><td>100</td></tr></table>"
                "<p>兑换请通过问题反馈页面联系我们。</p>");
}

std::string notFound()
{
    return page("页面不存在", "<p>您访问的页面不存在。</p>");
}

}  // namespace quorrin::pages
