#include "platform/fs/volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs_test_folder.h"

namespace {

// Devices are plain files of the fixture, label links are symbolic links to them, as udev makes.
class VolumeLookup : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.Root() + "/by-label");
        plat::FsTestSetVolumeSources(folder.Root() + "/mounts", folder.Root() + "/by-label");
    }
    void TearDown() override { plat::FsTestSetVolumeSources("", ""); }

    std::string Device(const std::string& name) {
        folder.Write("dev/" + name, "");
        return folder.Root() + "/dev/" + name;
    }
    void Label(const std::string& linkName, const std::string& device) {
        std::filesystem::create_symlink("../dev/" + device,
                                        folder.Root() + "/by-label/" + linkName);
    }
    void Mounts(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) {
            text += l + " iso9660 ro,relatime 0 0\n";
        }
        folder.Write("mounts", text);
    }

    TestFolder folder;
};

TEST_F(VolumeLookup, NoLabelledVolumeGivesNoRoot) {
    const std::string sr0 = Device("sr0");
    Label("OTHER", "sr0");
    Mounts({sr0 + " /media/other"});
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "");
    EXPECT_EQ(plat::FindVolumeByLabel(""), "");
    EXPECT_EQ(plat::FindVolumeByLabel(nullptr), "");
}

TEST_F(VolumeLookup, OneMountedDiscGivesItsRootWhateverTheLabelCase) {
    const std::string sr0 = Device("sr0");
    Label("qvrt", "sr0");
    Mounts({"proc /proc", sr0 + " /media/me/qvrt"});
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\media\\me\\qvrt\\");
}

TEST_F(VolumeLookup, TheFirstMountInTableOrderWins) {
    const std::string sr0 = Device("sr0");
    const std::string sr1 = Device("sr1");
    Label("QVRT", "sr1");
    Label("Qvrt", "sr0");
    Mounts({sr1 + " /mnt/second", sr0 + " /mnt/first"});
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\mnt\\second\\");
}

TEST_F(VolumeLookup, ALabelWhoseDeviceIsNotMountedGivesNoRoot) {
    Device("sr0");
    const std::string sda = Device("sda1");
    Label("QVRT", "sr0");
    Label("DATA", "sda1");
    Mounts({sda + " /data"});
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "");
}

TEST_F(VolumeLookup, EscapesOfBothSourcesAreDecoded) {
    const std::string sr0 = Device("sr0");
    Label("QVRT\\x20DISC", "sr0");
    Mounts({sr0 + " /media/my\\040disc"});
    EXPECT_EQ(plat::FindVolumeByLabel("qvrt disc"), "\\media\\my disc\\");
}

TEST_F(VolumeLookup, AMountPointWithoutCp932SpellingIsSkipped) {
    const std::string sr0 = Device("sr0");
    Label("QVRT", "sr0");
    // U+00E9 has no CP932 character; the same disc mounted again further down is taken.
    Mounts({sr0 + " /media/caf\xC3\xA9", sr0 + " /media/plain"});
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\media\\plain\\");
}

}  // namespace
