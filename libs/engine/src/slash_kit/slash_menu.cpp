/*
 * Builds one menu entry, copying each borrowed text into owned strings and cutting the keyword
 * text at its bars.
 */
#include "slash_kit/slash_menu.hpp"

namespace engine::slash_kit::slash_menu {

slash::SlashEntry entry(std::string_view id, std::string_view label, std::string_view keywords, std::string_view icon,
                        std::optional<std::string_view> insert) {
  slash::SlashEntry e;
  e.id = std::string(id);
  e.label = std::string(label);
  e.icon = std::string(icon);
  if (insert) e.insert = std::string(*insert);
  std::size_t pos = 0;
  while (true) {
    const std::size_t bar = keywords.find('|', pos);
    // `a||b` gives `a`, an empty keyword and `b`; an empty text still gives one empty keyword.
    e.keywords.emplace_back(keywords.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return e;
}

}  // namespace engine::slash_kit::slash_menu
