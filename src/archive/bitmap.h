// The read-process bitmap of one registrar: which process number sits completely downloaded
// at which registrar position (LCD header page, TFT index), plus the recording slot.
// Kept in Config/Bitmap<device id>.bin as 986 little-endian 16-bit numbers.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace archive {

class ReadBitmap
{
public:
    static constexpr int kEntries = 986;
    static constexpr int kRecordingSlot = 985;

    // Loads once per connection: does nothing when already loaded.
    void BitmapFileRead(const QString &configFolder, const QString &deviceId);
    void markNotLoaded() { m_loaded = false; }
    bool loaded() const { return m_loaded; }

    bool CheckProcessAlredyReaded(uint16_t number) const; // positions 0..984
    void AddProcNumToBitmap(int position, uint16_t number);
    uint16_t entry(int position) const { return m_table[size_t(position)]; }
    uint16_t recordingSlot() const { return m_table[kRecordingSlot]; }

    static QString path(const QString &configFolder, const QString &deviceId);

private:
    // Written and deleted only through archive::Archive, under the folder's change lock.
    friend class Archive;
    // To the path of the last load; false with the reason in `error` (naming the file).
    bool BitmapFileWrite(QString *error = nullptr) const;
    bool BitmapFileDelete(const QString &configFolder, const QString &deviceId);

    std::array<uint16_t, kEntries> m_table{};
    bool m_loaded = false;
    QString m_path;
};

} // namespace archive
