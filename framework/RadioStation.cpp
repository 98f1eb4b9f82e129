// The radio of the sound system: one player per station folder under the
// Sounds folder's Stations, songs chained, stations paused and resumed.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "platform/sound/smanim.h"
#include "platform/video/vpmedia.h"

namespace
{
// The letters are looked for anywhere in the upper-case folder name. The frequency starts with a
// space because it is joined straight onto that name.
struct KnownStation
{
    const char *letters;
    const char *frequency;
    bool numbered;  // songs are "song%i.3rm"; else every file of the folder
};
const KnownStation kKnown[] = {
    {"WMTL", " 99.5", true}, {"WURP", " 99.9", true}, {"WZOO", " 101.7", true},
    {"WBEZ", " 90.3", true}, {"WPIG", " 870", true},  {"WSES", " 1812", false},
};

// The copy comes from new[], so its owner must free it with delete[]. Null means that memory ran
// out.
char *CopyText(const char *text)
{
    const size_t n = std::strlen(text) + 1;
    char *copy = new (std::nothrow) char[n];
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}
} // namespace

int32_t Soundsystem::StationVolume(float music, float factor)
{
    // The cut-off looks at the music volume alone, before the factor. Above it the curve starts
    // far higher: a product of 0.1 gives -10000 + 8499 = -1501, and a product of 1 gives -10000 +
    // 9999 = -1.
    if (music <= 0.055f)
        return -10000;
    // The product is taken at double precision from the f32 constant, so
    // that full volume gives -1 and not 0.
    const float x = factor * music;
    return -10000 - int32_t(double(-1666.6666f) * (double(x) + 5.0));
}

// Gives an empty text, not null, when no station is current. A real name belongs to the station
// and dies with it in ReleaseStations.
const char *Soundsystem::GetCurrentStationName() const
{
    if (currentStation < 0 || currentStation >= stations.count || !stations[currentStation])
        return "";
    return stations[currentStation]->name;
}

// The station takes a copy of the path, so the caller may reuse its buffer; ReleaseStations frees
// the copy. Returns 0 when the list is full or the copy cannot be made or stored.
int32_t Soundsystem::AddSong(RadioStation *station, const char *path)
{
    if (station->songs.count >= kMaxSongs)
        return 0;
    char *copy = CopyText(path);
    if (!copy || !station->songs.Add(copy))
    {
        delete[] copy;
        return 0;
    }
    return 1;
}

// Names the station, puts it in the list and then gathers its songs. It joins the list first, so a
// folder without playable songs still becomes a station; StartRadio and ChangeStation check for
// that.
void Soundsystem::AddStation(const char *folder)
{
    RadioStation *station = new (std::nothrow) RadioStation;
    if (!station)
        return;
    char upper[WIN_MAX_PATH];
    size_t n = 0;
    // The cast keeps characters above 127 from reaching toupper as negative values, which it does
    // not accept. One byte is held back for the terminator.
    for (; folder[n] && n + 1 < sizeof upper; ++n)
        upper[n] = char(std::toupper(static_cast<unsigned char>(folder[n])));
    upper[n] = 0;
    const KnownStation *known = nullptr;
    for (const KnownStation &k : kKnown)
        if (std::strstr(upper, k.letters))
        {
            known = &k;
            break;
        }
    // A long folder name is cut so that its frequency still fits.
    const char *frequency = known ? known->frequency : "";
    const int room = int(sizeof station->name - 1 - std::strlen(frequency));
    std::snprintf(station->name, sizeof station->name, "%.*s%s", room, upper, frequency);
    if (!stations.Add(station))
    {
        delete station;
        return;
    }
    // The station was just appended, so its index is the last one. StartRadio goes back to
    // defaultStation on its first run.
    if (known && std::strcmp(known->letters, "WBEZ") == 0)
        currentStation = defaultStation = stations.count - 1;

    char path[2048];
    if (known && known->numbered)
    {
        // Numbered songs, up to the first that cannot be played.
        for (int32_t i = 0;; ++i)
        {
            const int len = std::snprintf(path, sizeof path, "%s\\Stations\\%s\\song%i.3rm", soundsFolder, folder, i);
            // A gap ends the list: if song3.3rm cannot be played, the station has songs 0 to 2
            // even when song4.3rm exists.
            if (len < 0 || size_t(len) >= sizeof path || !VpMusicCanPlay(path))
                break;
            if (!AddSong(station, path))
            {
                Log("Station %s: more than %i songs, the rest are left out", station->name, kMaxSongs);
                break;
            }
        }
        return;
    }
    // Every file of the folder; one that cannot be played is skipped.
    char pattern[2048];
    const int len = std::snprintf(pattern, sizeof pattern, "%s\\Stations\\%s\\*.*", soundsFolder, folder);
    if (len < 0 || size_t(len) >= sizeof pattern)
        return;
    WIN32_FIND_DATA data;
    HANDLE search = FindFirstFile(pattern, &data);
    if (search == WIN_INVALID_HANDLE_VALUE)
        return;
    do
    {
        // In a do-while loop, continue goes to the FindNextFile test, so a skipped entry still
        // moves the search on.
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0 ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const int l = std::snprintf(path, sizeof path, "%s\\Stations\\%s\\%s", soundsFolder, folder, data.cFileName);
        if (l < 0 || size_t(l) >= sizeof path)
            continue;
        if (!VpMusicCanPlay(path))
        {
            Log("Station %s: cannot play %s, skipped", station->name, data.cFileName);
            continue;
        }
        if (!AddSong(station, path))
        {
            Log("Station %s: more than %i songs, the rest are left out", station->name, kMaxSongs);
            // Leaves the loop and not the method, so that the search handle is still closed.
            break;
        }
    } while (FindNextFile(search, &data));
    FindClose(search);
}

void Soundsystem::SetUpStations()
{
    // A negative result is a failure; "already initialized" is positive and counts as started. On
    // failure the station folders are still read.
    if (CoInitialize(nullptr) < 0)
        LogError("Could not initialize radio station player");
    else
        comStarted = 1;
    char pattern[WIN_MAX_PATH + 16];
    std::snprintf(pattern, sizeof pattern, "%s\\Stations\\*", soundsFolder);
    WIN32_FIND_DATA data;
    HANDLE search = FindFirstFile(pattern, &data);
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        // Without station folders only the radio is lost: the system goes
        // on with "RADIO OFF" alone.
        Log("Soundsystem:Could not create radio station at %s", pattern);
        return;
    }
    do
    {
        // The test for a dot drops "." and ".." and also leaves out a station folder with a dot in
        // its name.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !std::strchr(data.cFileName, '.'))
            AddStation(data.cFileName);
    } while (FindNextFile(search, &data));
    FindClose(search);
}

// Closes the graph, then frees the song paths, then the station. currentStation keeps its old
// index, so its users compare it with the count before they use it.
void Soundsystem::ReleaseStations()
{
    while (stations.count > 0)
    {
        RadioStation *s = stations.Extract(0);
        if (!s)
            continue;
        VpMusicClose(s->graph);
        for (int32_t i = 0; i < s->songs.count; ++i)
            delete[] s->songs[i];
        delete s;
    }
    stations.RemoveAll();
    radioPlaying = 0;
}

// Clears the way for a new graph by closing the current station's old one; it opens none itself.
// Returns 0 when no station is current.
int32_t Soundsystem::CreateStationGraph()
{
    if (currentStation < 0 || currentStation >= stations.count)
        return 0;
    RadioStation *s = stations[currentStation];
    VpMusicClose(s->graph);
    s->graph = nullptr;
    return 1;
}

// Opens and runs the station's current song.
int32_t Soundsystem::PlaySong(RadioStation *station)
{
    // The graph closed here is that of currentStation, so the station passed in must be the
    // current one, as it is in the three callers. They also keep currentSong inside the song list.
    if (!CreateStationGraph())
        return 0;
    station->graph = VpMusicOpen(station->songs[station->currentSong]);
    if (!station->graph || !VpMusicRun(station->graph))
    {
        LogError("Could not set radio station Graph");
        VpMusicClose(station->graph);
        station->graph = nullptr;
        radioPlaying = 0;
        return 0;
    }
    // A newly opened graph does not know the radio's volume yet, so it is set for each song.
    ApplyRadioVolume();
    radioPlaying = 1;
    return 1;
}

int32_t Soundsystem::StartRadio()
{
    if (!on)
        return 0;
    if (firstStartPending)
    {
        firstStartPending = 0;
        currentStation = defaultStation;
    }
    if (stations.count == 0 || currentStation >= stations.count || stations[currentStation]->songs.count == 0)
    {
        radioPlaying = 0;
        return 0;
    }
    RadioStation *s = stations[currentStation];
    if (s->graph)
        VpMusicStop(s->graph);
    // A start picks a random song; from there UpdateRadio goes through the list in order.
    s->currentSong = WinRand() % s->songs.count;
    return PlaySong(s);
}

namespace
{
// Moves an index with wrap-around: of 4 stations, 3 + 1 gives 0 and 0 - 1 gives 3. A delta of 0
// only pulls a stray index into range, so -1 becomes 3.
int32_t Step(int32_t index, int32_t delta, int32_t count)
{
    index += delta;
    if (index >= count)
        return 0;
    return index < 0 ? count - 1 : index;
}
} // namespace

int32_t Soundsystem::NextStation() { return ChangeStation(1); }
int32_t Soundsystem::PreviousStation() { return ChangeStation(-1); }

int32_t Soundsystem::ChangeStation(int32_t delta)
{
    if (!on || stations.count == 0)
        return 0;
    RadioStation *old = stations[Step(currentStation, 0, stations.count)];
    // The station left behind is paused, not closed. Its graph stays, so coming back runs the same
    // song again instead of drawing a new one.
    if (old->songs.count > 0 && old->graph)
        VpMusicPause(old->graph);
    currentStation = Step(currentStation, delta, stations.count);
    RadioStation *s = stations[currentStation];
    if (s->graph)
    {
        VpMusicRun(s->graph);
        ApplyRadioVolume();
        radioPlaying = 1;
        return 1;
    }
    if (s->songs.count == 0)
    {
        radioPlaying = 0;
        return 0;
    }
    s->currentSong = WinRand() % s->songs.count;
    return PlaySong(s);
}

int32_t Soundsystem::PauseRadio()
{
    if (currentStation >= 0 && currentStation < stations.count)
    {
        RadioStation *s = stations[currentStation];
        if (s->graph && s->songs.count > 0)
            VpMusicPause(s->graph);
    }
    // Besides telling the state, the cleared flag keeps UpdateRadio from chaining to the next
    // song.
    radioPlaying = 0;
    return 1;
}

int32_t Soundsystem::ResumeRadio()
{
    if (!on || currentStation < 0 || currentStation >= stations.count)
        return 0;
    RadioStation *s = stations[currentStation];
    if (!s->graph)
    {
        // Without a graph there is nothing to resume, so a song is started. The result is 1
        // whatever StartRadio gives back.
        StartRadio();
        return 1;
    }
    if (s->songs.count > 0)
        VpMusicRun(s->graph);
    radioPlaying = 1;
    return 1;
}

// Meant to be called again and again: it polls for the end of the song and plays the next. After
// the last song comes song 0, so a station with one song repeats it.
void Soundsystem::UpdateRadio()
{
    if (!radioPlaying || currentStation < 0 || currentStation >= stations.count)
        return;
    RadioStation *s = stations[currentStation];
    if (!s->graph || !VpMusicTakeComplete(s->graph) || s->songs.count == 0)
        return;
    s->currentSong = s->currentSong + 1 >= s->songs.count ? 0 : s->currentSong + 1;
    VpMusicStop(s->graph);
    PlaySong(s);
}

// Reaches the current station's graph only. Another station gets the volume when ChangeStation
// makes it current.
int32_t Soundsystem::ApplyRadioVolume()
{
    if (currentStation >= 0 && currentStation < stations.count && stations[currentStation]->graph)
        VpMusicSetVolume(stations[currentStation]->graph, StationVolume(musicVolume, factorStation));
    return 1;
}

void Soundsystem::StopMusic()
{
    if (!created)
        return;
    for (int32_t i = 0; i < sounds.count; ++i)
        if (sounds[i] && sounds[i]->kind == kSoundMusic)
            SmAnimSetState(sounds[i]->handle, SMANIM_STATE_STOP);
    for (int32_t i = 0; i < stations.count; ++i)
        if (stations[i]->graph)
            VpMusicPause(stations[i]->graph);
}
