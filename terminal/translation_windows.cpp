#include <algorithm>
#include <cstring>
#include <iterator>
#include <windows.h>

#include "terminal/translation.h"

namespace {

struct CatalogueEntry {
    const char* id;
    const char* text;
    const char* plural_text;  // nullptr for a text without plural forms
};

// CATALOGUE: the Portuguese catalogue, compiled from po/pt_BR.po at build
// time and sorted by id, as Windows has no gettext of its own.
#include "translation_catalogue.inc"

bool portuguese = false;

const CatalogueEntry* find_entry(const char* id)
{
    const auto* end = std::end(CATALOGUE);
    const auto* found = std::lower_bound(std::begin(CATALOGUE), end, id, [](const CatalogueEntry& entry, const char* key) {
        return std::strcmp(entry.id, key) < 0;
    });
    if (found == end || std::strcmp(found->id, id) != 0)
        return nullptr;
    return found;
}

}  // namespace

void start_translation()
{
    portuguese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_PORTUGUESE;
}

const char* tr(const char* text)
{
    if (!portuguese)
        return text;
    const CatalogueEntry* entry = find_entry(text);
    return entry != nullptr ? entry->text : text;
}

const char* tr_plural(const char* singular, const char* plural, unsigned long count)
{
    if (!portuguese)
        return count == 1 ? singular : plural;
    const CatalogueEntry* entry = find_entry(singular);
    if (entry == nullptr || entry->plural_text == nullptr)
        return count == 1 ? singular : plural;
    // Brazilian Portuguese: the singular for 0 and 1.
    return count > 1 ? entry->plural_text : entry->text;
}
