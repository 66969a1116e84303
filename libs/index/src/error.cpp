/*
 * Turns an error's kind, with whichever of its text, number and limit that kind uses, into the
 * message to show, building a new string on each call.
 */
#include "index/error.hpp"

#include <fmt/format.h>

#include "text/quote.hpp"

namespace vt::index::error {

std::string Error::message() const {
  switch (kind) {
    case Kind::Invalid: return fmt::format("invalid vault-relative path {}", text::quoted(text));
    case Kind::Escapes: return fmt::format("path escapes the vault: {}", text::quoted(text));
    case Kind::Hidden: return fmt::format("hidden or reserved path is not indexed: {}", text::quoted(text));
    case Kind::NotNote: return fmt::format("note path must end in `.md`: {}", text::quoted(text));
    case Kind::NotAttachment: return fmt::format("attachment path must not end in `.md`: {}", text::quoted(text));
    // Here `number` is the bound itself, whereas the two query-size kinds below keep the bound in
    // `limit` and the measured size in `number`.
    case Kind::TooLong: return fmt::format("path longer than {} bytes: {}", number, text::quoted(text));
    case Kind::NotIndexed: return fmt::format("path is not indexed: {}", text::quoted(text));
    case Kind::EmptyQuery: return "query is empty or has only operators";
    case Kind::UnterminatedQuote: return "unterminated quote in query";
    // The text goes in unquoted, as the wording of the message's second half, unlike the paths
    // above.
    case Kind::InvalidQuery: return fmt::format("invalid query: {}", text);
    // With limit 1000 and number 1500 this reads "query longer than 1000 chars: 1500".
    case Kind::QueryTooLong: return fmt::format("query longer than {} chars: {}", limit, number);
    case Kind::TooManyTerms: return fmt::format("query has {} terms, at most {} allowed", number, limit);
    case Kind::Unsupported: return fmt::format("unsupported search: {}", text);
  }
  // Reached when `kind` matches no case, giving an empty message.
  return {};
}

}  // namespace vt::index::error
