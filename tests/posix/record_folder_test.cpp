/*
 * Checks where choose_record_folder puts its records when both folder arguments are null, for each
 * mix of XDG_STATE_HOME, HOME and the simulator flag. Each case sets the two variables through
 * EnvironmentVariable, which puts back their earlier values when the loop body ends.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "record/board_record.h"

namespace {

// Sets or unsets a variable for the test's length.
struct EnvironmentVariable {
    EnvironmentVariable(const char* name, const char* value) : name_(name)
    {
        // Remembers the value in force so the destructor can restore it; had_ keeps a variable
        // that was set but empty apart from one that was unset.
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name passed in must outlive the object; the tests pass
    // string literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(RecordFolder, TheStateFolderOfTheBaseDirectoriesOrOfHome)
{
    const struct {
        const char* state;
        const char* home;
        bool simulator;
        std::string folder;
    } cases[] = {
        {"/st", "/h", false, "/st/mensagens/boards"},
        {"/st", "/h", true, "/st/mensagens-sim/boards"},
        {nullptr, "/h", false, "/h/.local/state/mensagens/boards"},
        {"", "/h", true, "/h/.local/state/mensagens-sim/boards"},
        {"relative", "/h", false, "/h/.local/state/mensagens/boards"},
        {nullptr, nullptr, false, ""},
    };
    // An absolute XDG_STATE_HOME wins; an unset, empty or relative one falls back to
    // HOME/.local/state; with neither set the folder is empty. The simulator flag picks
    // mensagens-sim over mensagens.
    for (const auto& c : cases) {
        const EnvironmentVariable state("XDG_STATE_HOME", c.state);
        const EnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(choose_record_folder(nullptr, nullptr, c.simulator), c.folder) << (c.state ? c.state : "(unset)");
    }
}

}  // namespace
