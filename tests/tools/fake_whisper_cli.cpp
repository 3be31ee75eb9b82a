// A deterministic stand-in for whisper-cli with the same command line. What it does is
// scripted by the "model" file, one key=value a line:
//   exit=N          end with code N (after writing stderr=TEXT to standard error)
//   fail_chunks=0,2 fail (exit 3) for chunk files whose names end in -0000.wav, -0002.wav
//   keep=DIR        copy every WAV it is given into DIR
//   delay_ms=N      sleep first
// Otherwise it prints "[_BEG_] chunkK samplesN rateR[BLANK_AUDIO]" with the chunk number
// of the file name and the sample count and rate read from the WAV header.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

static std::uint32_t read_u32(std::string const& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 12 || args[0] != "-m" || args[2] != "-f" || args[4] != "-bs" || args[5] != "1" || args[6] != "-bo"
        || args[7] != "1" || args[8] != "-nf" || args[9] != "-l" || args[10] != "en" || args[11] != "-nt") {
        std::cerr << "unexpected command line";
        return 64;
    }
    std::map<std::string, std::string> script;
    std::ifstream model(args[1]);
    for (std::string line; std::getline(model, line);) {
        auto equals = line.find('=');
        if (equals != std::string::npos)
            script[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (script.count("delay_ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(script["delay_ms"])));
    fs::path const wav = args[3];
    auto const stem = wav.stem().string();
    auto const dash = stem.rfind('-');
    std::string const chunk = dash == std::string::npos ? "?" : stem.substr(dash + 1);
    if (script.count("exit")) {
        std::cerr << script["stderr"];
        return std::stoi(script["exit"]);
    }
    if (script.count("fail_chunks")) {
        std::stringstream list(script["fail_chunks"]);
        for (std::string item; std::getline(list, item, ',');) {
            if (!item.empty() && chunk != "?" && std::stoul(chunk) == std::stoul(item)) {
                std::cerr << "simulated failure of chunk " << item;
                return 3;
            }
        }
    }
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) {
        std::cerr << "not a wav file: " << wav.string();
        return 2;
    }
    if (script.count("keep"))
        fs::copy_file(wav, fs::path(script["keep"]) / wav.filename(), fs::copy_options::overwrite_existing);
    std::cout << "[_BEG_] chunk" << std::stoul(chunk == "?" ? "0" : chunk) << " samples" << read_u32(bytes, 40) / 2
              << " rate" << read_u32(bytes, 24) << "[BLANK_AUDIO]\n";
    return 0;
}
