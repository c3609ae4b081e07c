// What speech says, and what a listener at the sink hears: a key at once, a
// second key cutting the first, a result after the key before it, silence
// when nothing is said; a desktop without a server or a Mandarin voice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "PrivateSound.h"
#include "voice/Speaker.h"
#include "voice/Spoken.h"

namespace ruvaro::voice {
namespace {

using std::chrono::milliseconds;
using testing::Clock;

TEST(Spoken, KeysStepsAndRefusals) {
    EXPECT_EQ(StepSentence(3, '+', "123.45"), "第 3 步，加，一百二十三点四五");
    EXPECT_EQ(StepSentence(12, '-', "1,005.20"), "第 12 步，减，一千零五点二零");
    EXPECT_EQ(StepSentence(1, '*', "-2"), "第 1 步，乘，负二");
    EXPECT_EQ(TotalSentence("-1,314.75"), "合计，负一千三百一十四点七五");
    EXPECT_EQ(ZerosWord(3), "三个零");
    EXPECT_EQ(RefusalWord(calc::Refusal::PointCount), "小数点太多");
    EXPECT_EQ(RefusalWord(calc::Refusal::MinusPosition), "负号位置不正确");
    EXPECT_EQ(RefusalWord(calc::Refusal::PointPosition), "小数点位置不正确");
    EXPECT_EQ(RefusalWord(calc::Refusal::TooLong), "数据超过四十位无法计算");
    check::Outcome out;
    out.kind = check::Outcome::Kind::Equal;
    EXPECT_EQ(CheckWords(out), "一致");
    out.kind = check::Outcome::Kind::Different;
    EXPECT_EQ(CheckWords(out), "不一致");
    out.hint = check::Hint::Transposed;
    EXPECT_EQ(CheckWords(out), "可能两位数字颠倒");
    out.kind = check::Outcome::Kind::Missing;
    out.id = 21;
    EXPECT_EQ(CheckWords(out), "纸带第 21 步复核中没有");
    out.kind = check::Outcome::Kind::Extra;
    EXPECT_EQ(CheckWords(out), "复核多了一笔");
    out.kind = check::Outcome::Kind::Nothing;
    EXPECT_EQ(CheckWords(out), "");
    const std::vector<std::string> keys = KeyWords();
    for (const char* word :
         {"零", "九", "点", "加", "减", "乘", "退格", "等于", "负", "正", "一个零", "九个零"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), word), keys.end()) << word;
    }
}

class HeardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Start()) GTEST_SKIP() << "pulseaudio cannot run here";
        Speaker& speaker = Speaker::Instance();
        const Speaker::Status status = speaker.Start();
        if (status == Speaker::Status::NoVoice) GTEST_SKIP() << "no Mandarin voice (espeak-ng)";
        ASSERT_EQ(status, Speaker::Status::Ready);
        ASSERT_TRUE(speaker.WaitClips(10000));
        ASSERT_TRUE(recording_.Start());
        std::this_thread::sleep_for(milliseconds(200));  // the monitor is flowing
    }
    void TearDown() override {
        Speaker::Instance().Silence();
        Speaker::Instance().WaitIdle(3000);
    }

    testing::PrivateServer server_;
    testing::Recording recording_;
};

TEST_F(HeardTest, AKeyIsHeardAndASecondKeyCutsTheFirst) {
    Speaker& speaker = Speaker::Instance();
    const Clock::time_point first = Clock::now();
    speaker.Key("八");
    Clock::time_point heard;
    ASSERT_TRUE(recording_.FirstLoudAfter(first, heard));

    // A long text, then a key while it sounds: the key is heard, and after
    // it only the key's short word, not the rest of the text.
    speaker.Say("一千二百三十四万五千六百七十八亿九千零一十二万三千四百五十六", true);
    ASSERT_TRUE(recording_.FirstLoudAfter(Clock::now(), heard));
    std::this_thread::sleep_for(milliseconds(300));
    const Clock::time_point cut = Clock::now();
    speaker.Key("一");
    ASSERT_TRUE(speaker.WaitIdle(5000));
    std::this_thread::sleep_for(milliseconds(300));
    const Clock::time_point end = Clock::now();
    // The text alone lasts several seconds; "一" a fraction of one.
    const auto lastSound = recording_.LastLoud(cut, end);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(lastSound - cut).count(), 600);
    EXPECT_GT(recording_.LoudMs(cut, end), 20);
}

TEST_F(HeardTest, AResultFollowsTheKeyBeforeIt) {
    Speaker& speaker = Speaker::Instance();
    const Clock::time_point keyOnly = Clock::now();
    speaker.Key("等于");
    ASSERT_TRUE(speaker.WaitIdle(5000));
    std::this_thread::sleep_for(milliseconds(200));
    const Clock::time_point both = Clock::now();
    const int keyMs = recording_.LoudMs(keyOnly, both);
    speaker.Key("等于");
    speaker.Say("一万二千三百四十五点六七", false);
    ASSERT_TRUE(speaker.WaitIdle(8000));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_GT(keyMs, 50);
    EXPECT_GT(recording_.LoudMs(both, Clock::now()), keyMs + 500);
}

TEST_F(HeardTest, NothingSaidIsSilence) {
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(recording_.LoudMs(from, Clock::now()), 0);
}

// A fresh process each: the speaker of a process keeps what it has loaded.
TEST(SpeakerDeathTest, WithoutASoundServerThereIsNoOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TempDir dir;
            setenv("PULSE_SERVER", ("unix:" + dir.Path() + "/nothing-here").c_str(), 1);
            const Speaker::Status status = Speaker::Instance().Start();
            std::_Exit(status == Speaker::Status::NoVoice    ? 2
                       : status == Speaker::Status::NoOutput ? 0
                                                             : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SpeakerDeathTest, WithoutAMandarinVoiceThereIsNoVoice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::DataWithoutChinese data;
    if (!data.Make()) GTEST_SKIP() << "espeak-ng's data is not installed";
    EXPECT_EXIT(
        {
            setenv("ESPEAK_DATA_PATH", data.Path().c_str(), 1);
            std::_Exit(Speaker::Instance().Start() == Speaker::Status::NoVoice ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ruvaro::voice
