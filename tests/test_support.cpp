/*
 * Runs code under the terminal layer with input and output held in scratch files, and gives tests
 * shared helpers: a scratch working directory, the start-up text the console is expected to show,
 * and a record of pauses. run_with_terminal writes the input into one temporary file and points
 * the terminal layer at it and at a second file. It runs the body between term_init and
 * term_shutdown, then restores descriptors 0 and 1 and the default pause function, and returns the
 * body's result with everything it wrote. While the body runs, each pause the layer asks for is
 * appended to recorded_pauses.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "console/console.h"
#include "terminal/terminal.h"
#include "sim/sim_board.h"

const char* const BANNER_TEXT = "\n******* Mensagens quorvel - Versao 1.20 ********\n\n";
const char* const MENU_TEXT =
    "\n\nComandos:"
    "\n1: Carrega arquivo de configuracao padrao (kiru.cfg)"
    "\n2: Carrega arquivo de configuracao generico"
    "\n3: Carrega uma mensagem "
    "\n4: Destrava a protecao contra a programacao "
    "\n5: Mostra a versao de firmware "
    "\n8: Apaga todas as mensagens "
    "\nEsc: Sair"
    "\n";

// A function-local static, so it is built on first use. run_with_terminal empties it at the start
// of every run, so it holds only the current run's pauses.
std::vector<unsigned>& recorded_pauses()
{
    static std::vector<unsigned> pauses;
    return pauses;
}

namespace {

void record_pause(unsigned milliseconds)
{
    recorded_pauses().push_back(milliseconds);
}

// A name in the temporary directory that nothing has yet.
std::filesystem::path unused_temp_path(const char* prefix)
{
    // Seeded once per process. Names are drawn until one does not exist; ScratchDir still draws
    // again if creating the name fails.
    static std::mt19937_64 generator{std::random_device{}()};
    for (;;) {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     (prefix + std::to_string(generator()));
        if (!std::filesystem::exists(path))
            return path;
    }
}

// A scratch file opened for reading and writing, removed when it goes.
struct TempFile {
    std::filesystem::path path = unused_temp_path("mensagens-test-");
    // Members initialise in declaration order, so path is set before fopen uses it. Mode w+b
    // creates the file empty and makes it readable and writable in binary.
    std::FILE* file = std::fopen(path.string().c_str(), "w+b");
    TempFile()
    {
        // Nothing can run without the file, so the test program aborts.
        if (file == nullptr)
            std::abort();
    }
    ~TempFile()
    {
        (void)std::fclose(file);  // the file is removed next
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // A copy would close and remove the same file twice.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

std::string read_all(std::FILE* file)
{
    std::string text;
    // Writes leave the position at the end, so reading must start from the beginning again.
    std::rewind(file);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

}  // namespace

CapturedRun run_with_terminal(const std::string& input, const std::function<int()>& body)
{
    // The input lives in a file, so any amount of it is there at once and its
    // end reads as the end of input, as a pipe's closed end does. The layer
    // reads and writes the descriptors underneath the streams.
    TempFile keys;
    TempFile screen;
    // The flush puts the bytes into the file itself, where the terminal layer reads them through
    // the descriptor. The rewind moves the file offset, which stream and descriptor share, back to
    // the first byte.
    if (std::fwrite(input.data(), 1, input.size(), keys.file) != input.size() ||
        std::fflush(keys.file) != 0)
        std::abort();
    std::rewind(keys.file);
    // Pauses from an earlier run must not show in this one.
    recorded_pauses().clear();
    term_set_pause_function(record_pause);
    // The descriptors are set before term_init, so the layer starts on the scratch files.
    term_set_fds(fileno(keys.file), fileno(screen.file));
    term_init();
    CapturedRun run;
    run.result = body();
    term_shutdown();
    // Restores the real descriptors and the default pause function, so later code not run through
    // this helper uses the real terminal.
    term_set_fds(0, 1);
    term_set_pause_function(nullptr);
    // Read only after term_shutdown, when the layer has written everything.
    run.output = read_all(screen.file);
    return run;
}

CapturedRun run_console_with(const std::string& input)
{
    return run_with_terminal(input, [] { return run_console(); });
}

std::string as_text(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

ScratchDir::ScratchDir()
{
    // create_directory returns false when the name already exists, and then a new name is drawn.
    std::filesystem::path made;
    do
        made = unused_temp_path("mensagens-test-");
    while (!std::filesystem::create_directory(made));
    path = made.string();
    // Remembers the current directory so the destructor can switch back before removing the
    // scratch one.
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

ScratchDir::~ScratchDir()
{
    // Leaves the directory first, then removes it and everything under it, ignoring errors so the
    // destructor does not throw.
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const
{
    // The name is taken relative to the scratch directory, whatever the current directory is at
    // the time.
    std::ofstream file(path + "/" + name, std::ios::binary);
    file << bytes;
}

void ScratchDir::write(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    write(name, std::string(bytes.begin(), bytes.end()));
}

std::string shown(const std::string& board_line)
{
    std::string text = board_line;
    // Turns each \r of a board line into \n, giving the line as the console's screen is expected
    // to show it; "a\rb\r" becomes "a\nb\n".
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

std::string start_up()
{
    // The expected screen after start-up: the banner, the menu, then the board's unlocked line in
    // its shown form.
    return std::string(BANNER_TEXT) + MENU_TEXT + shown(SIM_LINE_UNLOCKED);
}
