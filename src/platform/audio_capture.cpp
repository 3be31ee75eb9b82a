/*
 * Records from the default microphone through PulseAudio's asynchronous API on a threaded main
 * loop. The host opens a connection and looks up the default source, the device builds a stream on
 * that connection, and play() connects the stream, after which samples flow from the loop's thread
 * into the data callback. Device and streams share ownership of the connection, so the loop
 * outlives whatever uses it. Calls from other threads take the loop's lock and sleep on its
 * condition until a callback signals.
 */
#include "platform/audio_capture.h"

#include <pulse/pulseaudio.h>

namespace tovi::platform {

// Covers every enumerator, including the 64-bit integer formats that InputBuffer cannot carry. The
// question mark is left for values outside the enumeration.
std::string_view sample_format_name(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    }
    return "?";
}

namespace {

// Each delivery is about this long. The server's own default for capture is about two
// seconds a fragment, and whatever sits in the fragment when the stream is disconnected
// is lost, so the end of a dictation would be cut off.
constexpr pa_usec_t FRAGMENT_USEC = 20'000;

// One connection to the sound server with its own event thread. Every callback of libpulse
// runs on that thread with the loop's lock held.
class PulseConnection {
public:
    // Returns a connection that is ready for use, or null on any failure. Blocks until the server
    // has accepted or refused.
    static std::shared_ptr<PulseConnection> connect()
    {
        auto connection = std::shared_ptr<PulseConnection>(new PulseConnection());
        if (!connection->m_loop || !connection->m_context)
            return nullptr;
        // Installed before connecting, so no state change is missed and each one wakes the wait
        // below.
        pa_context_set_state_callback(connection->m_context, &PulseConnection::on_context_state, connection->m_loop);
        // The flag keeps the library from starting a sound server when none is running.
        if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return nullptr;
        if (pa_threaded_mainloop_start(connection->m_loop) < 0)
            return nullptr;
        connection->m_running = true;
        // Declared after the connection, so on a failed return the lock is released first and only
        // then can the destructor run, which must stop the loop without holding it.
        Lock lock(*connection);
        while (true) {
            auto const state = pa_context_get_state(connection->m_context);
            if (state == PA_CONTEXT_READY)
                return connection;
            if (!PA_CONTEXT_IS_GOOD(state))
                return nullptr;
            pa_threaded_mainloop_wait(connection->m_loop);
        }
    }

    // The context is taken down under the lock because the loop's thread may be using it. The lock
    // must be released before the stop, which waits for that thread to finish. When the loop was
    // never started, neither locking nor stopping is needed.
    ~PulseConnection()
    {
        if (m_context) {
            if (m_running)
                pa_threaded_mainloop_lock(m_loop);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            if (m_running)
                pa_threaded_mainloop_unlock(m_loop);
        }
        if (m_loop) {
            if (m_running)
                pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
        }
    }

    // Holds the loop's lock for a scope. It must not be taken on the loop's own thread, so code
    // inside a data or error callback must not call play() or stop().
    class Lock {
    public:
        explicit Lock(PulseConnection& connection)
            : m_loop(connection.m_loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(Lock const&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    // Describes the context's latest error, so it has to be read right after the call that failed.
    std::string last_error() const { return pa_strerror(pa_context_errno(m_context)); }

    // Waits, lock held, for an operation to finish.
    void wait_for(pa_operation* operation)
    {
        // A null operation means the request could not be issued, so there is nothing to wait for.
        if (!operation)
            return;
        // The state is tested again after every wake, because any signal on the loop ends the
        // wait, not just the one for this operation. Waiting gives up the lock, which lets the
        // callbacks run.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(operation);
    }

private:
    PulseConnection()
        : m_loop(pa_threaded_mainloop_new())
    {
        // If no loop could be made the context stays null as well; connect() tests both.
        if (m_loop)
            m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tovi");
    }

    static void on_context_state(pa_context*, void* loop)
    {
        // Wakes connect() while the connection is being set up, and also wait_for() when the
        // connection is lost in the middle of a request.
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    pa_threaded_mainloop* m_loop { nullptr };
    pa_context* m_context { nullptr };
    // True once the loop's thread has started; the destructor depends on it.
    bool m_running { false };
};

std::expected<pa_sample_format_t, std::string> pulse_format(SampleFormat format)
{
    // Only these four can be recorded. They are asked for in native byte order, so the received
    // bytes can be read directly as C++ numbers.
    switch (format) {
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default:
        return std::unexpected(std::string("The requested stream configuration is not supported by the device."));
    }
}

// The server converts for us, so a native format outside our seven is asked for as the
// nearest one: 24-bit forms as I32, the telephone codings as I16, any byte order as native.
SampleFormat nearest_format(pa_sample_format_t format)
{
    // Every result is a format that pulse_format accepts, so the default configuration is never
    // refused for its format.
    switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    default: return SampleFormat::I32;
    }
}

// Owns one record stream from construction until stop(). The object's address is registered with
// the library as callback data, so it must stay in place; it is handed out by pointer. The
// constructor has to run with the loop's lock held.
class PulseStream final : public InputStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream, std::string source,
                SampleFormat format, DataCallback on_data, ErrorCallback on_error)
        : m_connection(std::move(connection))
        , m_stream(stream)
        , m_source(std::move(source))
        , m_format(format)
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
        pa_stream_set_read_callback(m_stream, &PulseStream::on_readable, this);
        pa_stream_set_state_callback(m_stream, &PulseStream::on_state, this);
    }

    ~PulseStream() override { stop(); }

    // Connects the stream and blocks until the server has it ready or it has failed.
    std::expected<void, std::string> play() override
    {
        PulseConnection::Lock lock(*m_connection);
        auto const* spec = pa_stream_get_sample_spec(m_stream);
        pa_buffer_attr attributes;
        // The value -1 leaves a field to the server; of these fields only the fragment size is
        // chosen here.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        // For 48,000 Hz mono float samples, 20 ms is 960 samples of 4 bytes, or 3840 bytes.
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_USEC, spec));
        if (pa_stream_connect_record(m_stream, m_source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            return std::unexpected(m_connection->last_error());
        while (true) {
            auto const state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) {
                // From here on a failure goes to the error callback. Before this point play()
                // returns it, so it is not reported twice.
                m_ready = true;
                return {};
            }
            if (!PA_STREAM_IS_GOOD(state))
                return std::unexpected(m_connection->last_error());
            pa_threaded_mainloop_wait(m_connection->loop());
        }
    }

    // Callbacks run under the loop's lock, so once the stream is disconnected under that
    // lock no callback is running or will run.
    void stop() override
    {
        PulseConnection::Lock lock(*m_connection);
        // A second stop, or the destructor after an explicit stop, ends here.
        if (!m_stream)
            return;
        // Cleared before the disconnect, so the state change it causes does not call back into
        // this object.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        // A stream that was built but never played has no connection to end.
        if (pa_stream_get_state(m_stream) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

private:
    template<typename T>
    void deliver(void const* data, std::size_t bytes)
    {
        // The count covers all channels together: 3840 bytes of float stereo are 960 samples, or
        // 480 for each channel.
        m_on_data(InputBuffer(std::span<T const>(static_cast<T const*>(data), bytes / sizeof(T))));
    }

    static void on_readable(pa_stream* stream, std::size_t, void* self_pointer)
    {
        auto& self = *static_cast<PulseStream*>(self_pointer);
        // Takes everything that has arrived, since one notification may stand for several
        // fragments.
        while (pa_stream_readable_size(stream) > 0) {
            void const* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                self.m_on_error(self.m_connection->last_error());
                return;
            }
            // Zero bytes means the buffer is empty. There is nothing to drop then, unlike with a
            // hole, which has a length and must be dropped.
            if (bytes == 0)
                return;
            // A hole (no data, only a length) carries no samples.
            if (data) {
                switch (self.m_format) {
                case SampleFormat::U8: self.deliver<std::uint8_t>(data, bytes); break;
                case SampleFormat::I16: self.deliver<std::int16_t>(data, bytes); break;
                case SampleFormat::I32: self.deliver<std::int32_t>(data, bytes); break;
                case SampleFormat::F32: self.deliver<float>(data, bytes); break;
                default: break;
                }
            }
            // The data belongs to the stream and is valid only until this call, so delivery comes
            // first.
            pa_stream_drop(stream);
        }
    }

    static void on_state(pa_stream* stream, void* self_pointer)
    {
        auto& self = *static_cast<PulseStream*>(self_pointer);
        // Wakes play(), which waits for the stream to become ready or fail.
        pa_threaded_mainloop_signal(self.m_connection->loop(), 0);
        if (self.m_ready && pa_stream_get_state(stream) == PA_STREAM_FAILED)
            self.m_on_error(self.m_connection->last_error());
    }

    std::shared_ptr<PulseConnection> m_connection;
    pa_stream* m_stream;
    std::string m_source;
    SampleFormat m_format;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
    bool m_ready { false };
};

// Describes one source by the name and sample layout found at lookup. It does not ask the server
// again, so later changes to the source do not show here.
class PulseDevice final : public InputDevice {
public:
    PulseDevice(std::shared_ptr<PulseConnection> connection, std::string source, pa_sample_spec spec)
        : m_connection(std::move(connection))
        , m_source(std::move(source))
        , m_spec(spec)
    {
    }

    std::expected<InputConfig, std::string> default_input_config() override
    {
        return InputConfig { static_cast<std::uint16_t>(m_spec.channels), m_spec.rate, nearest_format(m_spec.format) };
    }

    // Prepares a stream without starting it; the source is first contacted in play(). An
    // unsupported format or layout is refused before anything is created.
    std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(InputConfig const& config, DataCallback on_data, ErrorCallback on_error) override
    {
        auto format = pulse_format(config.format);
        if (!format)
            return std::unexpected(format.error());
        pa_sample_spec spec { *format, config.sample_rate, static_cast<std::uint8_t>(config.channels) };
        if (!pa_sample_spec_valid(&spec))
            return std::unexpected(std::string("The requested stream configuration is not supported by the device."));
        PulseConnection::Lock lock(*m_connection);
        pa_channel_map map;
        // The extending form also gives a valid map for channel counts without a standard layout,
        // by filling up with auxiliary channels.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        auto* stream = pa_stream_new(m_connection->context(), "Dictation", &spec, &map);
        if (!stream)
            return std::unexpected(m_connection->last_error());
        return std::unique_ptr<InputStream>(
            new PulseStream(m_connection, stream, m_source, config.format, std::move(on_data), std::move(on_error)));
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    std::string m_source;
    pa_sample_spec m_spec;
};

class PulseHost final : public AudioHost {
public:
    std::unique_ptr<InputDevice> default_input_device() override
    {
        auto connection = PulseConnection::connect();
        if (!connection)
            return nullptr;
        // Filled in by the callback on the loop's thread while this function waits, so it must
        // outlive the operation; wait_for() guarantees that.
        struct Found {
            pa_threaded_mainloop* loop;
            bool found { false };
            std::string name;
            pa_sample_spec spec {};
        } found { connection->loop() };
        PulseConnection::Lock lock(*connection);
        connection->wait_for(pa_context_get_source_info_by_name(
            connection->context(), "@DEFAULT_SOURCE@",
            [](pa_context*, pa_source_info const* info, int end, void* found_pointer) {
                auto& found = *static_cast<Found*>(found_pointer);
                // A sink's monitor hears the speakers, not a microphone: with only that as
                // the default there is no input device.
                if (end == 0 && info && !found.found && info->monitor_of_sink == PA_INVALID_INDEX) {
                    found.found = true;
                    // The name is copied because the info is valid only during the callback. It is
                    // the source's real name, so the device stays with this source if the default
                    // changes later.
                    found.name = info->name;
                    found.spec = info->sample_spec;
                }
                pa_threaded_mainloop_signal(found.loop, 0);
            },
            &found));
        if (!found.found)
            return nullptr;
        return std::make_unique<PulseDevice>(connection, found.name, found.spec);
    }
};

}

// Creating the host contacts nothing; each request for the default device opens its own
// connection.
std::shared_ptr<AudioHost> make_pulse_audio_host() { return std::make_shared<PulseHost>(); }

}
