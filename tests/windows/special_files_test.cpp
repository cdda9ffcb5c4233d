/*
 * Checks that each upload and list loader, given a device name bare or with an extension, fails to
 * open it as a file. The run's result must be 1 and the output only the open-failure line. No
 * board call may be recorded between opening and closing the link.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/board_link.h"
#include "list/message_list.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

// Pairs a label, printed in failure messages, with a call that loads one named file over an open
// link. The wav and gsm uploads use message number 3.
struct Loader {
    const char* name;
    std::function<int(BoardLink&, const char*)> load;
};

const Loader LOADERS[] = {
    {"wav", [](BoardLink& link, const char* name) { return upload_wav_file(link, name, 3); }},
    {"gsm", [](BoardLink& link, const char* name) { return upload_gsm_file(link, name, 3); }},
    {"list", [](BoardLink& link, const char* name) { return load_message_list(link, name); }},
};

// A device name is no message and no list: it does not open, and the board
// is never touched.
TEST(SpecialFiles, AreFilesThatDoNotOpen)
{
    for (const Loader& loader : LOADERS) {
        for (const char* name : {"NUL", "nul.wav"}) {
            sim_reset();
            BoardLink link;
            const CapturedRun run = run_with_terminal("", [&] {
                if (open_board(link) != 0)
                    return -1;
                // Clearing the recorded calls here keeps only those the load itself makes, so the
                // open handshake does not count against the empty check.
                sim_world().calls.clear();
                const int result = loader.load(link, name);
                EXPECT_TRUE(sim_world().calls.empty()) << loader.name << " " << name;
                close_board(link);
                return result;
            });
            EXPECT_EQ(run.result, 1) << loader.name << " " << name;
            EXPECT_EQ(run.output, "\nNao consegui abrir arquivo \"" + std::string(name) + "\"")
                << loader.name << " " << name;
        }
    }
}

}  // namespace
