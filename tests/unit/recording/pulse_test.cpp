// The dictation pipeline against a real PulseAudio server started for this program, with a
// pipe source as the default microphone: PCM written into its FIFO is what the microphone
// hears, and the source passes it on as fast as it is written.
#include "audio/recorder_folder.h"
#include "recording/recording_commands.h"
#include "recording/recording_state.h"
#include "unit/recording/fake_audio_host.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovi;
using namespace tovi::test;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t MIC_RATE = 22050; // espeak-ng's own rate, so no conversion anywhere

// Stays empty in a killed child run, whose set-up returns before assigning it. Anything that
// builds a path from it, such as speech(), therefore belongs to the parent run.
fs::path g_root;
fs::path g_fifo;
std::string g_program;

// Gives back the raw status of system(), which is 0 just when the shell ran the command and it
// exited with 0; callers compare with 0 and do not decode other values.
int run(std::string const& command) { return std::system(command.c_str()); }

// A killed child run (see KilledRun below) does its work in this process image.
bool is_killed_run_child() { return std::getenv("TOVI_KILLED_RUN_DATA") != nullptr; }

// Starts one server before the first test and ends it after the last, so the tests share the
// server and its default source. A test that changes the default source has to set it back to
// vmic. A killed child run uses its parent's server and neither starts nor stops one.
class PulseServer : public testing::Environment {
public:
    void SetUp() override
    {
        if (is_killed_run_child()) {
            // The FIFO belongs to the parent's server. The child finds that server through
            // XDG_RUNTIME_DIR and HOME, which it inherits already pointing into the parent's
            // folder.
            g_fifo = std::getenv("TOVI_KILLED_RUN_FIFO");
            return;
        }
        // The process id keeps two runs of this program at the same time out of each other's
        // folders.
        g_root = fs::temp_directory_path() / ("tovi-pulse-" + std::to_string(getpid()));
        fs::create_directories(g_root / "run");
        fs::create_directories(g_root / "home");
        fs::permissions(g_root / "run", fs::perms::owner_all);
        // The environment has to be in place before the first command below: the daemon, pactl and
        // the client library in this process all derive the socket's place from it.
        setenv("XDG_RUNTIME_DIR", (g_root / "run").c_str(), 1);
        setenv("HOME", (g_root / "home").c_str(), 1);
        // A value inherited from the caller would take precedence over the socket in the runtime
        // folder and lead the clients to another server.
        unsetenv("PULSE_SERVER");
        g_fifo = g_root / "mic";
        // With -n the default start-up script is not read, so just the modules named here are
        // loaded. The negative idle time keeps the server up between tests, when no client is
        // connected. The null sink exists for its monitor source, nul.monitor, which a later test
        // makes the default.
        ASSERT_EQ(run("pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load=module-native-protocol-unix "
                      "--load='module-null-sink sink_name=nul' >/dev/null 2>&1"),
                  0);
        // The module creates the FIFO itself. Format, rate and channel count match what speech()
        // returns, so its samples can be written as they are.
        ASSERT_EQ(run("pactl load-module module-pipe-source source_name=vmic file=" + g_fifo.string()
                      + " format=s16le rate=" + std::to_string(MIC_RATE) + " channels=1 >/dev/null"),
                  0);
        ASSERT_EQ(run("pactl set-default-source vmic"), 0);
    }
    void TearDown() override
    {
        if (is_killed_run_child())
            return;
        std::ifstream pid_file(g_root / "run" / "pulse" / "pid");
        pid_t pid = 0;
        // The pid must be positive because kill() with 0 or a negative number addresses whole
        // process groups, this program's own included.
        if (pid_file >> pid && pid > 0) {
            kill(pid, SIGTERM);
            // It removes its own files on the way out; wait, so that nothing is left behind.
            for (int attempt = 0; attempt < 300 && kill(pid, 0) == 0; ++attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    }
};

// Has espeak-ng speak the words into a WAV file and returns its 16-bit samples. The words stand
// between single quotes in a shell command, so they must not contain an apostrophe.
std::vector<std::int16_t> speech(std::string const& words)
{
    auto const wav = g_root / "speech.wav";
    EXPECT_EQ(run("espeak-ng -w " + wav.string() + " '" + words + "'"), 0);
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The samples start 8 bytes after the tag: 4 for "data" itself and 4 for the size field. With
    // the tag at byte 36 they begin at byte 44. Their number comes from the file's length, not
    // from the size field.
    auto const data = bytes.find("data");
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// Returns once the pipe has taken all the bytes, blocking whenever it is full. The last of them
// may still be on the way through the server then, which is why tests call settle() before they
// stop a recording.
void write_to_microphone(std::vector<std::int16_t> const& samples)
{
    int fd = open(g_fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto const* bytes = reinterpret_cast<char const*>(samples.data());
    std::size_t left = samples.size() * 2;
    // write() may accept part of the data, so the loop moves on by what was taken.
    while (left > 0) {
        auto written = write(fd, bytes, left);
        ASSERT_GT(written, 0);
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
}

// Reads a 16-bit WAV file with the plain 44-byte header: the rate is at byte 24 and the samples
// run from byte 44 to the end. The file must exist and hold at least that header.
std::vector<std::int16_t> wav_samples(fs::path const& path, std::uint32_t& rate)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

}

class RealMicrophone : public testing::Test {
protected:
    void SetUp() override
    {
        app.app_context.services.audio_host = platform::make_pulse_audio_host();
        // The "keep=" line in a model script names this folder, and tests read the chunks back
        // from it after the recorder's own files are gone.
        fs::create_directories(kept());
    }
    void TearDown() override
    {
        (void)call(cancel_recording);
        // Has to happen here, while `app` still exists: the fixture's members are destroyed after
        // TearDown.
        join_released_recordings_for_testing();
    }

    // Runs the handler directly on the test's thread, with the arguments as a JSON object; an
    // empty object stands for a command without any.
    framework::CommandResult call(framework::CommandHandler handler, ordered_json args = ordered_json::object())
    {
        framework::CommandArgs command_args("command", args, "record-button", app);
        return handler(command_args);
    }
    framework::CommandResult with_id(framework::CommandHandler handler, std::string const& id)
    {
        return call(handler, ordered_json { { "id", id } });
    }
    fs::path kept() const { return app.root() / "kept"; }
    fs::path recorder() const { return app.data_dir() / "recorder"; }
    // Gives the server a moment to hand what was written to the stream.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }
    // Polls for about ten seconds, since a chunk file can outlast the command that gave it up. A
    // recorder folder that does not exist counts as empty too.
    bool wait_for_no_chunks()
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (count_wav_files(recorder()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    FakeApp app;
};

// Follows one short dictation from the FIFO to the recognizer's input, then compares the samples
// that arrived with those written.
TEST_F(RealMicrophone, TheRecognizerGetsTheSpeechAtTheSourcesRate)
{
    install_recognizer(app, FAKE_WHISPER_CLI, "keep=" + kept().string() + "\n");
    auto const words = speech("hello world, this is a dictation test");
    ASSERT_EQ(with_id(start_recording, "speech"), ordered_json(nullptr));
    write_to_microphone(words);
    settle();
    ASSERT_EQ(call(stop_recording), ordered_json("speech"));
    auto result = with_id(transcribe_recording, "speech");
    ASSERT_TRUE(result) << result.error();
    // The sample count can be exact because the source delivers just what was written and nothing
    // is resampled. One chunk is expected, as the sentence is far shorter than the 20 seconds
    // before which no cut is made.
    EXPECT_EQ((*result)["text"], fmt::format("chunk0 samples{} rate{}", words.size(), MIC_RATE));
    EXPECT_EQ((*result)["failed_chunks"], 0);

    std::uint32_t rate = 0;
    auto const received = wav_samples(kept() / "speech-0000.wav", rate);
    EXPECT_EQ(rate, MIC_RATE);
    // Must stop the test on a mismatch, because the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(received.size(), words.size());
    // int16 -> float -> int16 through x / 32768 * 32767, truncated: at most one step apart.
    for (std::size_t index = 0; index < words.size(); ++index)
        ASSERT_LE(std::abs(received[index] - words[index]), 1) << index;
    EXPECT_EQ(count_wav_files(recorder()), 0u);
}

TEST_F(RealMicrophone, SeventySecondsWithPausesBecomeOrderedChunks)
{
    install_recognizer(app, FAKE_WHISPER_CLI, "keep=" + kept().string() + "\n");
    auto const sentence = speech("the quick brown fox jumps over the lazy dog and runs into the forest");
    std::vector<std::int16_t> audio;
    // Each round adds a sentence of a few seconds and a second of silence, so several pauses fall
    // between second 20 and second 45 of a chunk. The last round overshoots, and the resize trims
    // the audio to 70 * 22050 = 1543500 samples.
    while (audio.size() < 70 * MIC_RATE) {
        audio.insert(audio.end(), sentence.begin(), sentence.end());
        audio.insert(audio.end(), MIC_RATE, 0); // a second of silence
    }
    audio.resize(70 * MIC_RATE);
    ASSERT_TRUE(with_id(start_recording, "long"));
    write_to_microphone(audio);
    settle();
    ASSERT_TRUE(call(stop_recording));
    auto result = with_id(transcribe_recording, "long");
    ASSERT_TRUE(result) << result.error();

    // Chunks in order, each cut in a pause between 20 and 45 seconds, together all the audio.
    std::istringstream text((*result)["text"].get<std::string>());
    std::string chunk, samples, rate;
    std::uint64_t number = 0, total = 0;
    // The text holds three words per chunk, for example "chunk0 samples500000 rate22050";
    // substr(7) below drops the word "samples" and leaves the number.
    while (text >> chunk >> samples >> rate) {
        EXPECT_EQ(chunk, "chunk" + std::to_string(number));
        EXPECT_EQ(rate, "rate" + std::to_string(MIC_RATE));
        auto const length = std::stoull(samples.substr(7));
        std::uint32_t file_rate = 0;
        auto const received = wav_samples(kept() / chunk_file_name("long", number), file_rate);
        EXPECT_EQ(received.size(), length);
        // Holds for every chunk but the last, which ends where the recording was stopped and may
        // have any length. For the others the limits are 441000 and 992250 samples.
        if (total + length < audio.size()) {
            EXPECT_GE(length, 20 * MIC_RATE);
            EXPECT_LE(length, 45 * MIC_RATE);
            // The pauses were written as zeros, and zero survives the conversion to float and
            // back, so a cut inside a pause leaves a zero as the last sample.
            EXPECT_EQ(received.back(), 0) << "cut " << number << " is not in a pause";
        }
        total += length;
        ++number;
    }
    // 70 seconds cannot fit into one chunk of at most 45.
    EXPECT_GE(number, 2u);
    EXPECT_EQ(total, audio.size());
}

TEST_F(RealMicrophone, TheRealRecognizerTranscribesADictation)
{
    if (!fs::exists(WHISPER_CLI))
        GTEST_SKIP() << "whisper-cli is not built in this tree";
    install_recognizer(app, WHISPER_CLI, "");
    auto const model = app.resource_dir() / "resources" / "whisper" / "models" / "ggml-tiny.en-q5_0.bin";
    // Overwrites the empty model that install_recognizer just put at this path.
    ASSERT_EQ(run(std::string("python3 ") + MODEL_GENERATOR + " " + model.string()), 0);
    ASSERT_TRUE(with_id(start_recording, "real"));
    write_to_microphone(speech("testing the real recognizer"));
    settle();
    ASSERT_TRUE(call(stop_recording));
    auto result = with_id(transcribe_recording, "real");
    ASSERT_TRUE(result) << result.error();
    // Checks just that some text came out, as a generated model gives no particular words to
    // compare with.
    EXPECT_FALSE((*result)["text"].get<std::string>().empty());
    EXPECT_EQ((*result)["failed_chunks"], 0);
}

TEST_F(RealMicrophone, CancelAndDiscardLeaveNoChunkFile)
{
    // The recognizer holds the first chunk long enough for the check that it was cut.
    install_recognizer(app, FAKE_WHISPER_CLI, "delay_ms=1500\n");
    // A tone has no pause to cut in, and its 50 seconds exceed the 45-second limit, so one chunk
    // has to be cut before the recording stops.
    std::vector<std::int16_t> tone(50 * MIC_RATE);
    for (std::size_t index = 0; index < tone.size(); ++index)
        tone[index] = static_cast<std::int16_t>(8000 * std::sin(index * 0.05));

    ASSERT_TRUE(with_id(start_recording, "cancelled"));
    write_to_microphone(tone);
    settle();
    ASSERT_GE(count_wav_files(recorder()), 1u); // a chunk was cut while recording
    ASSERT_EQ(call(cancel_recording), ordered_json(nullptr));
    // The folder must be empty before the second recording starts, since both use it and the count
    // does not tell them apart.
    EXPECT_TRUE(wait_for_no_chunks());

    ASSERT_TRUE(with_id(start_recording, "discarded"));
    write_to_microphone(tone);
    settle();
    ASSERT_TRUE(call(stop_recording));
    ASSERT_EQ(with_id(discard_recording, "discarded"), ordered_json(nullptr));
    EXPECT_TRUE(wait_for_no_chunks());
}

// Other native formats of the default source: float and 32-bit stereo arrive as F32 and I32
// and are mixed down, 8-bit as U8, big-endian 16-bit as the native-endian I16 the server
// converts to; the chunks keep the source's rate.
TEST_F(RealMicrophone, OtherSourceFormatsArriveConvertedAndMixedDown)
{
    struct Row {
        char const* format;
        int channels;
        std::uint32_t rate;
        int bytes_per_sample;
    };
    install_recognizer(app, FAKE_WHISPER_CLI, "keep=" + kept().string() + "\n");
    int index = 0;
    for (auto const& row : { Row { "float32le", 2, 48000, 4 }, Row { "s32le", 2, 16000, 4 }, Row { "u8", 1, 8000, 1 },
                             Row { "s16be", 1, 32000, 2 } }) {
        // Each row gets a source and a FIFO of its own, because the sources loaded earlier stay in
        // the server until it ends.
        auto const name = fmt::format("fmt{}", index++);
        auto const fifo = g_root / (name + ".fifo");
        ASSERT_EQ(run(fmt::format("pactl load-module module-pipe-source source_name={} file={} format={} rate={} channels={} >/dev/null",
                                  name, fifo.string(), row.format, row.rate, row.channels)),
                  0);
        ASSERT_EQ(run("pactl set-default-source " + name), 0);

        // Half a second of a quarter-scale square wave, the same on every channel.
        std::size_t const frames = row.rate / 2;
        std::string pcm;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            // The sign changes every 50 frames, starting with the negative half.
            double const value = (frame / 50) % 2 ? 0.25 : -0.25;
            for (int channel = 0; channel < row.channels; ++channel) {
                std::string const format = row.format;
                if (format == "float32le") {
                    float const sample = static_cast<float>(value);
                    pcm.append(reinterpret_cast<char const*>(&sample), 4);
                } else if (format == "s32le") {
                    auto const sample = static_cast<std::int32_t>(value * 2147483648.0);
                    pcm.append(reinterpret_cast<char const*>(&sample), 4);
                } else if (format == "u8") {
                    // Unsigned 8-bit audio has its zero at 128, so the two levels become 96 and
                    // 160.
                    pcm.push_back(static_cast<char>(static_cast<int>(value * 128) + 128));
                } else {
                    // The high byte goes first: 8192 is 0x2000 and is sent as 20 00, -8192 is
                    // 0xE000 and is sent as E0 00.
                    auto const sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32768));
                    pcm.push_back(static_cast<char>(sample >> 8));
                    pcm.push_back(static_cast<char>(sample & 0xFF));
                }
            }
        }
        auto const id = "format-" + name;
        ASSERT_TRUE(with_id(start_recording, id)) << row.format;
        {
            // The block closes the stream, which flushes its buffer into the FIFO before settle()
            // starts to wait.
            std::ofstream out(fifo, std::ios::binary);
            out.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
        }
        settle();
        ASSERT_TRUE(call(stop_recording));
        auto result = with_id(transcribe_recording, id);
        ASSERT_TRUE(result) << result.error();
        // The count is in frames, not in samples of all channels: the stereo rows must come out
        // with half as many samples as were written.
        EXPECT_EQ((*result)["text"], fmt::format("chunk0 samples{} rate{}", frames, row.rate)) << row.format;
        std::uint32_t rate = 0;
        auto const received = wav_samples(kept() / (id + "-0000.wav"), rate);
        ASSERT_EQ(received.size(), frames);
        EXPECT_EQ(rate, row.rate);
        // A quarter of full scale becomes 0.25 * 32767 = 8191.75, truncated to 8191. Mixing equal
        // channels leaves the level unchanged.
        for (std::size_t frame = 0; frame < frames; ++frame)
            ASSERT_NEAR(received[frame], (frame / 50) % 2 ? 8191 : -8191, 1) << row.format << " frame " << frame;
    }
    ASSERT_EQ(run("pactl set-default-source vmic"), 0);
}

TEST_F(RealMicrophone, WithoutAServerTheStartFailsAndTheStateStaysIdle)
{
    install_recognizer(app, FAKE_WHISPER_CLI, "");
    // Points the client at a socket that does not exist. The variable is removed right after the
    // attempt, before any check, so that the later start reaches the real server.
    setenv("PULSE_SERVER", ("unix:" + (app.root() / "no-server").string()).c_str(), 1);
    auto started = with_id(start_recording, "nothing");
    unsetenv("PULSE_SERVER");
    EXPECT_EQ(started, std::unexpected(std::string("No default input device available")));
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
    EXPECT_TRUE(with_id(start_recording, "after"));
    // Nothing was written to the microphone here, so this also shows that a recording without
    // sound can be stopped and transcribed.
    ASSERT_TRUE(call(stop_recording));
    EXPECT_TRUE(with_id(transcribe_recording, "after"));
}

TEST_F(RealMicrophone, ASpeakerMonitorIsNoMicrophone)
{
    install_recognizer(app, FAKE_WHISPER_CLI, "");
    // This source carries what is played to the null sink, not what a microphone hears.
    ASSERT_EQ(run("pactl set-default-source nul.monitor"), 0);
    auto started = with_id(start_recording, "monitor");
    // The default goes back before the result is checked, so a failed check cannot leave the
    // monitor in place for later tests.
    ASSERT_EQ(run("pactl set-default-source vmic"), 0);
    EXPECT_EQ(started, std::unexpected(std::string("No default input device available")));
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
}

// The child half of the next test: records into the given data folder and is killed by
// its own hand while chunk files wait for a slow recognizer.
TEST(KilledRun, Child)
{
    if (!is_killed_run_child())
        GTEST_SKIP() << "only run by KilledRun.StartUpCleanUpRemovesItsChunks";
    // Its own temporary folders go inside the parent's, which removes them.
    setenv("TMPDIR", std::getenv("TOVI_KILLED_RUN_DATA"), 1);
    FakeApp app;
    app.app_context.services.audio_host = platform::make_pulse_audio_host();
    // Places the recorder folder below the parent's data folder, at the path polled further down,
    // where the parent looks for the leftovers.
    setenv("XDG_DATA_HOME", std::getenv("TOVI_KILLED_RUN_DATA"), 1);
    install_recognizer(app, FAKE_WHISPER_CLI, "delay_ms=2000\n");
    ordered_json const id { { "id", "killed" } };
    framework::CommandArgs args("start_recording", id, "record-button", app);
    ASSERT_TRUE(start_recording(args));
    // 100 seconds without a pause, at no more than 45 per chunk, give at least two cuts while the
    // recording is still running.
    std::vector<std::int16_t> tone(100 * MIC_RATE);
    for (std::size_t index = 0; index < tone.size(); ++index)
        tone[index] = static_cast<std::int16_t>(8000 * std::sin(index * 0.05));
    write_to_microphone(tone);
    auto const folder = fs::path(std::getenv("TOVI_KILLED_RUN_DATA")) / "com.orvane.tovi" / "recorder";
    // Gives up after about five seconds and lets the kill go ahead; the parent then reports that
    // too few files were left.
    for (int attempt = 0; attempt < 500 && count_wav_files(folder) < 2; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught, so no destructor or exit handler runs and the chunk files stay on
    // disk.
    raise(SIGKILL);
}

TEST(KilledRun, StartUpCleanUpRemovesItsChunks)
{
    if (is_killed_run_child())
        GTEST_SKIP();
    TempDir data;
    // Starts this same program again with only the child test selected. The two variables turn it
    // into a child run, and its output goes to a log that is shown if too few chunks are found.
    auto const command = "TOVI_KILLED_RUN_DATA=" + data.path().string() + " TOVI_KILLED_RUN_FIFO=" + g_fifo.string() + " " + g_program
        + " --gtest_filter=KilledRun.Child >" + (data.path() / "child.log").string() + " 2>&1";
    int const status = std::system(command.c_str());
    // The shell reports a child killed by a signal as 128 + the signal.
    ASSERT_TRUE(WIFEXITED(status));
    // SIGKILL is 9, so the expected status is 137; another value means the child ended before it
    // reached its own kill.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGKILL);

    // Makes the resolver below look in the folder the child recorded into.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    framework::PathResolver paths("com.orvane.tovi");
    auto const folders = allowed_recorder_dirs(paths);
    ASSERT_EQ(folders.size(), 1u);
    auto const files = list_recordings(folders);
    if (files.size() < 2) {
        std::ifstream log(data.path() / "child.log");
        ADD_FAILURE() << "the child left " << files.size() << " chunk files:\n" << log.rdbuf();
    }
    // The cleanup gets the list taken beforehand, and the join makes sure it has finished before
    // the folder is listed again.
    std::thread(startup_cleanup_thread, files, folders).join();
    EXPECT_TRUE(list_recordings(folders).empty());
}

int main(int argc, char** argv)
{
    // Resolved here because /proc/self/exe means whichever process reads it: in the command of the
    // killed run it would name the shell.
    g_program = fs::canonical("/proc/self/exe").string();
    testing::InitGoogleTest(&argc, argv);
    // The framework takes ownership of the object and deletes it. It must be registered before the
    // tests run.
    testing::AddGlobalTestEnvironment(new PulseServer);
    return RUN_ALL_TESTS();
}
