#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "check/list_judge.h"
#include "message_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const CheckedLine* line_at(const ListJudgement& judgement, const std::string& where)
{
    for (const CheckedLine& line : judgement.lines)
        if (line.where == where)
            return &line;
    return nullptr;
}

// The console will run in the list's folder, not here: names are looked up
// there, the reader is the one the name calls for (not the folder's), and the
// texts name each file as the list does.
TEST(ListJudge, LooksNamesUpInTheFolderItIsGiven)
{
    ScratchDir dir;
    fs::create_directory("placa.gsm");
    dir.write("placa.gsm/kiru.cfg", "1:voz.wav\n2:falta.wav\n3:fim.gsm\n");
    dir.write("placa.gsm/voz.wav", mulaw_wav(20));
    dir.write("placa.gsm/fim.gsm", std::string(33, 'g'));

    ListJudgement there;
    judge_list("placa.gsm/kiru.cfg", there, "placa.gsm");
    ASSERT_TRUE(there.opened);
    const CheckedLine* voz = line_at(there, "1");
    ASSERT_NE(voz, nullptr);
    EXPECT_EQ(voz->verdict, Verdict::LOAD);
    EXPECT_EQ(voz->message.format, "mu-law");
    const CheckedLine* gsm = line_at(there, "3");
    ASSERT_NE(gsm, nullptr);
    EXPECT_EQ(gsm->verdict, Verdict::LOAD);
    EXPECT_EQ(gsm->message.payload_bytes, 34);
    const CheckedLine* falta = line_at(there, "2");
    ASSERT_NE(falta, nullptr);
    EXPECT_EQ(falta->verdict, Verdict::FAIL);
    EXPECT_EQ(falta->message.refusal, "Nao consegui abrir arquivo \"falta.wav\"");
    EXPECT_TRUE(falta->message.missing);
    EXPECT_EQ(there.totals.loads, 2);
    EXPECT_EQ(there.status, CHECK_FAILS);

    // From here, where none of them is, each entry leads to the list's folder.
    ListJudgement here;
    judge_list("placa.gsm/kiru.cfg", here, "");
    ASSERT_TRUE(here.opened);
    EXPECT_EQ(here.totals.loads, 0);
    const CheckedLine* voz_here = line_at(here, "1");
    ASSERT_NE(voz_here, nullptr);
    ASSERT_EQ(voz_here->message.fixes.size(), 1u);
    EXPECT_NE(voz_here->message.fixes[0].problem.find("in the list's folder"), std::string::npos);

    ListJudgement none;
    judge_list("placa.gsm/nao.cfg", none, "placa.gsm");
    EXPECT_FALSE(none.opened);
    EXPECT_EQ(none.status, CHECK_FAILS);
}

// The two readers word the same refusal each their own way; the check judges
// by its code, not by either line.
TEST(ListJudge, APayloadTooLargeIsJudgedAlikeFromBothReaders)
{
    ScratchDir dir;
    dir.write("enorme.gsm", "");
    fs::resize_file("enorme.gsm", 2'100'000'000);
    std::string wav = mulaw_wav(0);
    wav.replace(wav.size() - 4, 4, std::string("\xF0\xFF\xFF\xFF", 4));
    dir.write("enorme.wav", wav);
    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {{"enorme.gsm", "Nao consegui alocar"}, {"enorme.wav", "Nao conseguiu alocar"}};
    for (const auto& c : cases) {
        MessageCheck check;
        check_message_file(c.name, check);
        EXPECT_EQ(check.refusal, c.refusal) << c.name;
        ASSERT_EQ(check.fixes.size(), 1u) << c.name;
        EXPECT_EQ(check.fixes[0].problem, "the payload is too large to hold in memory") << c.name;
    }
}

}  // namespace
