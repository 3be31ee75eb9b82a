/*
 * Captures the default microphone on a thread of its own and feeds its sound, as mono blocks, into
 * the sample channel. start_microphone_thread spawns the thread and waits for its one report: the
 * sample rate or the reason it failed. The thread itself opens the stream, sleeps until told to
 * stop, ends the stream and sends an end marker, while the blocks come from the stream's data
 * callback.
 */
#include "recording/capture.h"

#include "framework/log.h"
#include "framework/try.h"

namespace tovi {

void on_input_stream_error(std::string const& error)
{
    framework::log_error(RECORDING_TARGET, "[recording] input stream error: {}", error);
}

std::expected<RunningStream, std::string> open_input_stream(platform::AudioHost* host, SampleChannel::Sender samples)
{
    auto device = host ? host->default_input_device() : nullptr;
    if (!device)
        return std::unexpected(std::string("No default input device available"));
    auto config = TRY(device->default_input_config());

    using platform::SampleFormat;
    // sample_to_float has no scale for these formats and would pass on raw values: a U32 sample of
    // 2147483648 would become 2147483648.0, far outside -1 to 1.
    switch (config.format) {
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
        return std::unexpected(fmt::format("Unsupported sample format {}", platform::sample_format_name(config.format)));
    default: break;
    }

    auto const channels = config.channels;
    // The callback owns its sender, so the sample channel stays open at least as long as the
    // callback exists.
    auto on_data = [samples = std::move(samples), channels](platform::InputBuffer const& buffer) {
        std::visit([&](auto const& typed) { on_input_samples(typed, samples, channels); }, buffer);
    };
    auto stream = TRY(device->build_input_stream(config, std::move(on_data), on_input_stream_error));
    auto played = stream->play();
    if (!played) {
        stream->stop();
        return std::unexpected(played.error());
    }
    return RunningStream { std::move(stream), config.sample_rate };
}

void microphone_thread_main(std::shared_ptr<platform::AudioHost> host, SampleChannel::Sender samples,
                            ReportChannel::Sender report, StopChannel::Receiver stop)
{
    // The sender is copied here, since this thread needs its own for the end marker. After a
    // failed start no marker is sent.
    auto opened = open_input_stream(host.get(), samples);
    if (!opened) {
        report.send(std::unexpected(opened.error()));
        return;
    }
    report.send(opened->sample_rate);
    // A message or the release of every stop sender ends the wait alike.
    stop.recv();
    // The stream ends before the marker is sent, so that the marker follows the blocks its
    // callback sent.
    opened->stream->stop();
    opened->stream.reset();
    samples.send(SampleMessage(SampleEnd {}));
}

std::expected<MicrophoneHandle, std::string> start_microphone_thread(std::shared_ptr<platform::AudioHost> host,
                                                                     SampleChannel::Sender samples)
{
    auto [stop_tx, stop_rx] = StopChannel::create();
    auto [report_tx, report_rx] = ReportChannel::create();
    auto capture_thread = framework::JoinHandle<void>::spawn(
        [host = std::move(host), samples = std::move(samples), report_tx = std::move(report_tx),
         stop_rx = std::move(stop_rx)]() mutable {
            microphone_thread_main(std::move(host), std::move(samples), std::move(report_tx), std::move(stop_rx));
        });
    // Blocks the caller until the device has opened or failed.
    auto report = report_rx.recv();
    if (!report) {
        // The thread dropped its report sender on its way out.
        (void)capture_thread.join();
        return std::unexpected(std::string("Microphone thread exited unexpectedly"));
    }
    if (!*report) {
        capture_thread.join();
        return std::unexpected(report->error());
    }
    return MicrophoneHandle { std::move(capture_thread), std::move(stop_tx), **report };
}

}
