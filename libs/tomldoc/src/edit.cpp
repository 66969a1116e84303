#include "extra.hpp"
#include "tomldoc/edit.hpp"

namespace tomldoc {

struct Access {
  // `inside_inline`: `table` was itself written inline, so its entries'
  // decoration is spacing inside braces rather than whole lines.
  static void expand(Item& table, bool inside_inline) {
    for (Entry& e : table.entries_) {
      Item& it = e.item;
      if (it.kind_ != Kind::Table) continue;
      bool was_inline = it.form_ == TableForm::Inline;
      if (was_inline) {
        it.form_ = TableForm::Standard;
        it.extra().position = -1;
        it.extra().header.clear();
        it.extra().eol.reset();
        it.extra().trailing.reset();
        if (inside_inline) {
          it.decor_ = Decor{};
        } else {
          // The comments above `key = {...}` and the one after it now frame
          // the section header.
          it.decor_.prefix = e.key.decor.prefix;
        }
        e.key.decor = Decor{};
        e.position = -1;
        e.eol.reset();
        e.dotted.reset();
      }
      expand(it, inside_inline || was_inline);
    }
  }
};

void merge_tables(Item& existing, const Item& fresh) {
  if (!existing.is_table() || !fresh.is_table()) return;
  for (const Entry& fe : fresh.entries()) {
    Entry* ee = existing.find(fe.key.name);
    if (!ee) {
      existing.set(fe.key, fe.item);
      continue;
    }
    if (ee->item.is_table() && fe.item.is_table()) {
      merge_tables(ee->item, fe.item);
      continue;
    }
    bool plain_old = ee->item.is_value() && !ee->item.is_table();
    bool plain_new = fe.item.is_value() && !fe.item.is_table();
    Item copy = fe.item;
    if (plain_old && plain_new) copy.decor() = ee->item.decor();
    existing.set(ee->key, std::move(copy));
  }
}

void expand_inline_tables(Item& table) {
  if (table.is_table()) Access::expand(table, table.form() == TableForm::Inline);
}

}  // namespace tomldoc
