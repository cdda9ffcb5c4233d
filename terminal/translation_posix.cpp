#include <climits>
#include <clocale>
#include <libintl.h>
#include <string>
#include <unistd.h>

#include "terminal/translation.h"

namespace {

constexpr const char* DOMAIN = "mensagens";

// The catalogue's folder, relative to the program's own: installed, bin/ and
// share/locale/ under one prefix wherever it is; in the build tree, every
// program is one folder down from share/locale/.
std::string catalogue_folder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return {};
    return program.substr(0, slash + 1) + MENSAGENS_LOCALE_FROM_BIN;
}

}  // namespace

void start_translation()
{
    // Not LC_ALL: numbers are read and written as in the C locale whatever
    // the environment says.
    (void)std::setlocale(LC_MESSAGES, "");
    (void)std::setlocale(LC_CTYPE, "");
    const std::string folder = catalogue_folder();
    if (!folder.empty())
        (void)bindtextdomain(DOMAIN, folder.c_str());
}

const char* tr(const char* text)
{
    return dgettext(DOMAIN, text);
}

const char* tr_plural(const char* singular, const char* plural, unsigned long count)
{
    return dngettext(DOMAIN, singular, plural, count);
}
