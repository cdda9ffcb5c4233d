/*
 * Checks that the wav, gsm and list loaders each refuse a FIFO, a Unix socket, /dev/null and
 * /dev/zero. Each refusal must return 1, print the "Nao consegui abrir" line, make no simulated
 * board call, leave the open descriptor count unchanged and not wait for a FIFO writer. While each
 * load runs, FifoRescue's watcher thread opens the FIFO for writing after three seconds, so a
 * loader stuck in a blocking open comes back and the test reports that it was rescued.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "link/board_link.h"
#include "list/message_list.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

// Opens the FIFO for writing and closes it again if the code under test is
// still inside after a while, so that a blocking open ends (and the test
// fails) instead of hanging. Stopped at once when the call came back.
class FifoRescue {
public:
    // thread_ is declared last, so the thread starts only after path_, the mutex, the condition
    // variable and both flags are built.
    explicit FifoRescue(std::string path) : path_(std::move(path)), thread_([this] { watch(); }) {}
    ~FifoRescue()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        // watch reads done_ under the mutex before every wait, so it stops even if this
        // notification comes before it starts waiting.
        wake_.notify_one();
        thread_.join();
    }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;
    bool rescued() const { return rescued_; }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            // Only a full three-second timeout with done_ still false opens the FIFO; spurious
            // wake-ups just loop. With O_NONBLOCK a write-only open fails at once when no reader
            // holds the FIFO, and rescued_ then stays false.
            if (wake_.wait_for(lock, std::chrono::seconds(3)) == std::cv_status::timeout && !done_) {
                const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    rescued_ = true;
                    close(fd);
                }
            }
        }
    }
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

struct Loader {
    const char* name;
    std::function<int(BoardLink&, const char*)> load;
};

const Loader LOADERS[] = {
    {"wav", [](BoardLink& link, const char* name) { return upload_wav_file(link, name, 3); }},
    {"gsm", [](BoardLink& link, const char* name) { return upload_gsm_file(link, name, 3); }},
    {"list", [](BoardLink& link, const char* name) { return load_message_list(link, name); }},
};

// A FIFO, a socket or a device is no message and no list: it does not open,
// at once, and the board is never touched.
TEST(SpecialFiles, AreFilesThatDoNotOpen)
{
    ScratchDir dir;
    // The FIFO and the socket get relative names, and the rescue reaches the FIFO as dir.path +
    // "/fila".
    ASSERT_EQ(mkfifo("fila", 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (void)std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "tomada");
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const Loader& loader : LOADERS) {
        for (const char* name : {"fila", "tomada", "/dev/null", "/dev/zero"}) {
            sim_reset();
            // Counted before the board opens and compared after the run, so a loader that leaves
            // the special file open fails the test.
            const std::size_t descriptors_before = open_descriptors();
            BoardLink link;
            bool rescued = false;
            const CapturedRun run = run_with_terminal("", [&] {
                if (open_board(link) != 0)
                    return -1;
                // Drops the calls open_board made, so only the loader's own board calls are
                // checked.
                sim_world().calls.clear();
                int result = -1;
                {
                    // The rescue lives only around the load; its destructor stops and joins the
                    // watcher before the board is closed.
                    const FifoRescue rescue(dir.path + "/fila");
                    result = loader.load(link, name);
                    rescued = rescue.rescued();
                }
                EXPECT_TRUE(sim_world().calls.empty()) << loader.name << " " << name;
                close_board(link);
                return result;
            });
            EXPECT_FALSE(rescued) << loader.name << " " << name << ": the open waited for a writer";
            EXPECT_EQ(run.result, 1) << loader.name << " " << name;
            EXPECT_EQ(run.output, "\nNao consegui abrir arquivo \"" + std::string(name) + "\"")
                << loader.name << " " << name;
            EXPECT_EQ(open_descriptors(), descriptors_before) << loader.name << " " << name;
        }
    }
    close(sock);
}

}  // namespace
