#include "engine/pms/status_page.h"

#include "base/text/entities.h"
#include "base/text/xstream.h"

namespace orvan {
namespace {

constexpr std::string_view Head =
    "<html><head><title>vantor kiv</title><style type=\"text/css\">"
    "body {background-color:white;color:black;margin-left:15px;font-family:tahoma,sans-serif;font-size:11px;"
    "color:#555555}a{color:#000;text-decoration:none}a:link{color:#000;}a:visited{color:#000;}a:hover{color:#000;}"
    "</style></head><body>";

xstring EscapeHtml(std::string_view text) {
    return EscapeMarkup(xstring(text)).ReplaceAll("\"", "&quot;").ReplaceAll("'", "&#39;");
}

bool IsWebAddress(xstring url) {
    url.ToLower();
    return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

std::string BuildStatusPage(std::string_view instanceName, std::string_view guiUrl, std::string_view referer) {
    xstream page;
    page << Head;
    if (IsWebAddress(referer))
        page << "<a href=\"" << EscapeHtml(referer) << "\">back to <b>ComServer</b></a> / ";

    const xstring name = EscapeHtml(instanceName);
    if (guiUrl.empty())
        page << name;
    else
        page << "<a href=\"" << EscapeHtml(guiUrl) << "\" target=\"_blank\">access <b>" << name << "</b></a>";
    page << "</body>";
    return std::move(page).str();
}

}  // namespace orvan
