#pragma once
// The texts we add around the console (notes, reasons, usage, reports) in the
// operator's language. The console's own screen texts, the JSON events, the
// record and the words scripts read are never passed through here: they are
// the same in every language.
//
// Texts are whole format strings, so that a translation can reorder a
// sentence around its values; arguments keep their order (%s, never %1$s).

// Chooses the language once, before the program says anything: LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG on POSIX, as every program there does (only the
// messages and the character set follow them, numbers never do); the user's
// interface language on Windows.
void start_translation();

// text in the operator's language, or text itself.
const char* tr(const char* text) __attribute__((format_arg(1)));

// The form of a text that goes with count (one, or several).
const char* tr_plural(const char* singular, const char* plural, unsigned long count)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));

// Marks a text in a table for the catalogue; tr() translates it where it is
// used, after start_translation.
constexpr const char* tr_noop(const char* text) __attribute__((format_arg(1)));
constexpr const char* tr_noop(const char* text)
{
    return text;
}
