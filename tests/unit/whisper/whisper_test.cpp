/*
 * Checks the recognizer from cleaning its text to running it as a child process. Tables and
 * literals cover tag removal and the repair of invalid UTF-8. The Recognizer fixture lays out a
 * resource folder with a linked program and a model file, resolves both paths and transcribes a
 * generated WAV file; RealRecognizer does the same with the real program and a generated model.
 * Files must be installed before the paths are resolved, since resolving looks at the disk.
 */
#include "test_support/fake_app.h"
#include "audio/wav.h"
#include "framework/text.h"
#include "whisper/whisper.h"
#include "whisper/whisper_commands.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

using namespace tovi;
using tovi::test::FakeApp;
using tovi::test::TempDir;

// One row: the raw output and what must be left of it. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct TagCase {
    char const* name;
    char const* output;
    char const* kept;
};

class RemoveTags : public testing::TestWithParam<TagCase> { };

TEST_P(RemoveTags, DropsOnlyUpperCaseTags)
{
    EXPECT_EQ(remove_tags(GetParam().output), GetParam().kept);
}

// A tag is a closed pair of brackets around upper-case words, where underscores and spaces may
// appear but blanks alone do not count. Removal leaves the surroundings untouched: "a [SOUND OF
// RAIN] b" keeps both spaces, and "hel[NOISE]lo" closes up to "hello". In "x [A [B] y" even the
// inner "[B]" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveTags,
    testing::Values(TagCase { "blank_audio", "[BLANK_AUDIO]\n", "\n" },
                    TagCase { "time_stamp_stays", "[00:00:00.000 --> 00:00:02.000] hi", "[00:00:00.000 --> 00:00:02.000] hi" },
                    TagCase { "mixed_case_stays", "[Music] on", "[Music] on" },
                    TagCase { "empty_stays", "a [] b", "a [] b" },
                    TagCase { "blank_stays", "a [  ] b", "a [  ] b" },
                    TagCase { "unclosed_stays", "a [B c [D", "a [B c [D" },
                    TagCase { "joins_words", "hel[NOISE]lo", "hello" },
                    TagCase { "with_spaces", "a [SOUND OF RAIN] b", "a  b" },
                    TagCase { "nested_bracket_stays", "x [A [B] y", "x [A [B] y" },
                    TagCase { "after_unclosed_tag_kept", "[A] b [", " b [" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DecodeUtf8Lossy, ReplacesInvalidBytes)
{
    EXPECT_EQ(framework::text::decode_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. EF BF BD is the replacement character U+FFFD.
    EXPECT_EQ(framework::text::decode_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A sequence cut short is one replacement; a surrogate's bytes are one each.
    EXPECT_EQ(framework::text::decode_lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
    // After ED the next byte may be at most 9F, so A0 cannot continue the sequence and each of the
    // three bytes is replaced on its own.
    EXPECT_EQ(framework::text::decode_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // The complete four-byte character is kept; only the lone lead byte at the end is replaced.
    EXPECT_EQ(framework::text::decode_lossy("\xF0\x9F\x98\x80\xC3"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
    // Five bytes, but three characters: two bytes, one and two.
    EXPECT_EQ(count_code_points("\xC3\xA9t\xC3\xA9"), 3u);
}

class Recognizer : public testing::Test {
protected:
    std::filesystem::path whisper() const { return app.resource_dir() / "resources" / "whisper"; }
    std::filesystem::path binary() const { return whisper() / "bin" / "linux-x64" / "whisper-cli"; }
    std::filesystem::path model() const { return whisper() / "models" / "ggml-tiny.en-q5_0.bin"; }
    // Can be called again to replace both files. The old link is removed first because creating a
    // link fails where one exists, and the model is truncated on opening. The target need not
    // exist, which lets a test install a dangling link. With the fake program the model's text
    // also steers the run, as in "exit=2".
    void install(std::filesystem::path const& program, std::string const& model_content)
    {
        std::filesystem::create_directories(binary().parent_path());
        std::filesystem::create_directories(model().parent_path());
        std::error_code ignored;
        std::filesystem::remove(binary(), ignored);
        std::filesystem::create_symlink(program, binary());
        std::ofstream(model()) << model_content;
    }
    std::filesystem::path write_wav(std::string const& name, std::size_t samples, std::uint32_t rate = 16000)
    {
        // A quiet tone.
        std::vector<std::int32_t> tone(samples);
        // A step of 0.07 radians is about 178 Hz at the default rate of 16000, and a peak of 3000
        // is below a tenth of the 16-bit range.
        for (std::size_t i = 0; i < samples; ++i)
            tone[i] = static_cast<std::int16_t>(3000 * std::sin(i * 0.07));
        auto const bytes = encode_wav({ .sample_rate = rate }, tone);
        auto path = scratch.path() / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a recognizer opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    framework::CommandResult call(framework::CommandHandler handler)
    {
        framework::CommandArgs args("command", nlohmann::ordered_json::object(), "main", app);
        return handler(args);
    }

    FakeApp app;
    TempDir scratch;
};

TEST_F(Recognizer, ResolvesBothFilesOrNamesTheMissingOne)
{
    // Both files are missing here and the error names the program, so that is checked before the
    // model.
    EXPECT_EQ(resolve_whisper_paths(app).error(), "Whisper binary not found at: " + binary().string());
    EXPECT_EQ(call(check_whisper_available), nlohmann::ordered_json(false));
    auto info = call(get_model_info);
    ASSERT_TRUE(info);
    // Comparing the dumped text also pins the order of the keys. A missing model is reported with
    // size 0, not as an error.
    EXPECT_EQ(info->dump(), nlohmann::ordered_json({ { "name", "ggml-tiny.en-q5_0" }, { "path", model().string() },
                                                     { "size", 0 }, { "available", false } })
                                .dump());

    // A link whose target is gone is as missing as no file at all.
    install(scratch.path() / "gone", "12345");
    EXPECT_EQ(resolve_whisper_paths(app).error(), "Whisper binary not found at: " + binary().string());
    EXPECT_EQ(call(check_whisper_available), nlohmann::ordered_json(false));

    install(FAKE_WHISPER_CLI, "12345");
    // Installing writes both files, so the model is taken away again to reach the second check.
    std::filesystem::remove(model());
    EXPECT_EQ(resolve_whisper_paths(app).error(), "Whisper model not found at: " + model().string());
    EXPECT_EQ(call(check_whisper_available), nlohmann::ordered_json(false));
    install(FAKE_WHISPER_CLI, "12345");
    auto paths = resolve_whisper_paths(app);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->binary, binary());
    EXPECT_EQ(paths->model, model());
    EXPECT_EQ(call(check_whisper_available), nlohmann::ordered_json(true));
    EXPECT_EQ((*call(get_model_info))["size"], 5);
    EXPECT_EQ((*call(get_model_info))["available"], true);
}

TEST_F(Recognizer, CleansTheOutputOfASuccessfulRun)
{
    install(FAKE_WHISPER_CLI, "");
    // The answer repeats the 7 from the file name, the sample count and the rate, which shows that
    // this very file reached the program.
    auto text = whisper_transcribe(*resolve_whisper_paths(app), write_wav("rec-0007.wav", 1234, 44100));
    EXPECT_EQ(text, "chunk7 samples1234 rate44100");
}

TEST_F(Recognizer, ReportsAFailedRunWithItsStandardError)
{
    install(FAKE_WHISPER_CLI, "exit=2\nstderr=bad \xFF model\n");
    // The invalid byte FF comes back as U+FFFD, so the message is valid UTF-8 whatever the program
    // prints.
    EXPECT_EQ(whisper_transcribe(*resolve_whisper_paths(app), write_wav("a-0000.wav", 10)),
              std::unexpected(std::string("Whisper transcription failed: bad \xEF\xBF\xBD model")));
}

TEST_F(Recognizer, ReportsAProgramThatCannotStart)
{
    // Created without the execute bit: the path resolves because the file exists, and the failure
    // comes only when it is started. The rest of the message is the system's reason, so just its
    // beginning is compared.
    std::ofstream(scratch.path() / "not-a-program") << "plain text";
    install(scratch.path() / "not-a-program", "");
    auto text = whisper_transcribe(*resolve_whisper_paths(app), write_wav("a-0000.wav", 10));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().rfind("Failed to run whisper: ", 0), 0u) << text.error();
}

// The system reaps the children itself while SIGCHLD is ignored, so the wait fails: the
// run has no exit code and must not count as a success with whatever was printed.
TEST_F(Recognizer, AFailedWaitIsAFailedRun)
{
    install(FAKE_WHISPER_CLI, "");
    auto const paths = *resolve_whisper_paths(app);
    auto const wav = write_wav("a-0000.wav", 10);
    // The signal setting belongs to the whole process, so it is changed for the run alone and
    // restored before the check. The paths and the WAV file are prepared beforehand for the same
    // reason.
    auto const previous = std::signal(SIGCHLD, SIG_IGN);
    auto text = whisper_transcribe(paths, wav);
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(text, std::unexpected(std::string("Failed to run whisper: No child processes")));
}

// The real recognizer with a small generated model: its command line, exit code and output
// format are what the program relies on.
class RealRecognizer : public Recognizer {
protected:
    void SetUp() override
    {
        // Skipping or failing in SetUp also keeps the test body from running.
        if (!std::filesystem::exists(WHISPER_CLI))
            GTEST_SKIP() << "whisper-cli is not built in this tree";
        generated = scratch.path() / "generated.bin";
        auto command = std::string("python3 ") + MODEL_GENERATOR + " " + generated.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::filesystem::path generated;
};

TEST_F(RealRecognizer, TranscribesWithTheGeneratedModelAndItsQuantizedForm)
{
    install(WHISPER_CLI, "");
    // Overwriting must be allowed, because install has just created an empty model at this path.
    std::filesystem::copy_file(generated, model(), std::filesystem::copy_options::overwrite_existing);
    // 32000 samples at 16000 a second are two seconds of sound.
    auto wav = write_wav("rec-0000.wav", 32000);
    auto text = whisper_transcribe(*resolve_whisper_paths(app), wav);
    ASSERT_TRUE(text) << text.error();
    EXPECT_FALSE(text->empty());
    // Words of the generated vocabulary, single spaces, no tags.
    EXPECT_EQ(text->find('['), std::string::npos);
    EXPECT_EQ(text->find("  "), std::string::npos);
    EXPECT_NE(text->front(), ' ');

    if (std::filesystem::exists(WHISPER_QUANTIZE)) {
        // The quantized model is written over the installed one, so resolving the paths again
        // picks it up. The smaller size checked below shows that the file really was replaced.
        auto command = std::string(WHISPER_QUANTIZE) + " " + generated.string() + " " + model().string() + " q5_0 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_LT(std::filesystem::file_size(model()), std::filesystem::file_size(generated));
        auto quantized = whisper_transcribe(*resolve_whisper_paths(app), wav);
        ASSERT_TRUE(quantized) << quantized.error();
        EXPECT_FALSE(quantized->empty());
    }
}

TEST_F(RealRecognizer, AnUnreadableModelIsAFailedRun)
{
    // Any existing file passes as a model when the paths are resolved; it is the program itself
    // that rejects this one.
    install(WHISPER_CLI, "this is not a model");
    auto text = whisper_transcribe(*resolve_whisper_paths(app), write_wav("rec-0000.wav", 1600));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().rfind("Whisper transcription failed: ", 0), 0u) << text.error();
    // Something must follow the prefix, so the program's own error text was captured.
    EXPECT_GT(text.error().size(), std::string("Whisper transcription failed: ").size());
}
