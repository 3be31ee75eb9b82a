/*
 * Runs write_file against real files and checks the bytes, the permissions and the error text it
 * leaves. Every test gets its own folder, made in SetUp and removed with its content in TearDown.
 */
#include "platform/file_system.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace tovi::platform {
namespace {

class WriteFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (std::filesystem::temp_directory_path() / "tovi-write-file-XXXXXX").string();
        // mkdtemp puts the chosen name into the buffer it is given, so the folder is known only
        // after this call.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path const& folder() const { return m_folder; }

    static std::string content(std::filesystem::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_folder;
};

TEST_F(WriteFile, ReplacesTheContentInPlaceAndKeepsTheFile)
{
    auto const path = folder() / "export.csv";
    ASSERT_TRUE(write_file(path, "a much longer first content\n"));
    ::chmod(path.c_str(), 0600);
    // A hard link names the same file, so it shows the new text only if the write did not replace
    // the file.
    std::filesystem::create_hard_link(path, folder() / "other-name.csv");

    ASSERT_TRUE(write_file(path, "short"));
    EXPECT_EQ(content(path), "short");
    // Written into the same file, not a new one renamed over it.
    EXPECT_EQ(content(folder() / "other-name.csv"), "short");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    std::vector<std::uint8_t> const bytes { 'R', 0, 0xff, 'F' };
    ASSERT_TRUE(write_file(path, bytes));
    // The length keeps the zero byte, and the split literal stops F from being read as a third hex
    // digit.
    EXPECT_EQ(content(path), std::string("R\0\xff" "F", 4));
    ASSERT_TRUE(write_file(path, ""));
    EXPECT_EQ(content(path), "");
}

TEST_F(WriteFile, SaysWhyItCannotWrite)
{
    EXPECT_EQ(write_file(folder() / "absent" / "chunk.wav", "x").error(), "No such file or directory");
    EXPECT_EQ(write_file(folder(), "x").error(), "Is a directory");
    // This device opens normally and fails on writing, so the error has to come from the write or
    // flush.
    EXPECT_EQ(write_file("/dev/full", "x").error(), "No space left on device");
}

}
}
