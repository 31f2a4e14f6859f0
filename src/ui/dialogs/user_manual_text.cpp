/*
 * Builds the user manual as one plain text from a row of section constants, joined in a fixed
 * order under a title. Each section is a raw string whose line breaks and indents reach the reader
 * exactly as typed. Where Windows and other systems differ, the preprocessor picks one wording, so
 * a build holds the text for its own platform and nothing is chosen at run time. Sections point to
 * each other by heading and repeat keys, limits and defaults in prose; nothing in the code ties
 * these together, so a change in one section may need the same change in others.
 */
#include "user_manual_text.h"

#include <QStringList>

namespace quorvel {

namespace {

// One literal per section keeps each well below the length some compilers allow a literal.
// Keys named here are checked against the command table by the tests.

constexpr const char* WHAT_IS = R"MANUAL(What is Quorvel?
Quorvel is an accessible live DJ and audio performance application for
blind, low-vision and sighted users, played entirely from the keyboard.
It combines a cart wall (sound board) of 36 sound effects with a music
playlist that has pitch control, crossfade and cue/preview.)MANUAL";

// Made of adjacent literals, which the compiler joins with nothing between them. A raw literal has
// to be closed before #ifdef and opened again after #endif, because a directive inside it would be
// printed as text. The first piece ends with a space and no line break, so step 1 runs on as "1.
// Start Quorvel: open Quorvel.exe in the folder" on Windows. Each branch ends with a line break,
// which puts "2." at the start of its own line; drop it in one branch and the two steps run
// together there.
constexpr const char* GETTING_STARTED =
    R"MANUAL(GETTING STARTED
1. Start Quorvel: )MANUAL"
#ifdef _WIN32
    R"MANUAL(open Quorvel.exe in the folder where you installed it,
   or its shortcut.
)MANUAL"
#else
    R"MANUAL(choose Quorvel in the Sound and Video section of your
   desktop's applications menu, or type quorvel in a terminal and press
   Enter. If you built Quorvel yourself, run tools/run_quorvel.sh in its
   source folder.
)MANUAL"
#endif
    R"MANUAL(2. The Sound Effects window opens first. Quorvel says whether the audio
   started ("Audio ready.") and then how many sound effects and music
   tracks it loaded from your last session.
3. Press Tab to go to the Music and Background Music window: first its
   track list, then, with Tab again, its playback controls. One more Tab
   brings you back to the Sound Effects window. Every move is announced.
4. Shift+Tab goes through the same three places the other way round.
5. Press Alt to open the menu bar. Every command is in a menu, so you
   can always find a command there when you do not remember its key.)MANUAL";

// The 36 slots are the four key rows added up: 10 number keys, 10 from Q to P, 9 from A to L and 7
// from Z to M. Two limits have names one letter apart: effect_memory_mb is for a single file,
// effects_memory_mb for all effects together. The 12 minutes fit stereo at 4 bytes a sample: 44100
// x 2 x 4 is 352,800 bytes a second, and 256 MB lasts about 761 seconds at that rate. A new
// default or another sample size changes this figure too. The three play modes are those
// SlotSelectDialog offers.
constexpr const char* SOUND_EFFECTS = R"MANUAL(SOUND EFFECTS WINDOW
The Sound Effects window is a cart wall of 36 slots, one for each key of
the four character rows of the keyboard:
  number row: 1 to 0
  top row: Q to P
  middle row: A to L
  bottom row: Z to M
Each slot shows its key, for example "Key Q", and the name of its sound,
or "Empty".

To assign a sound to a slot:
  Press Alt+P and choose Sound Effects.
  Choose one or more audio files and confirm.
  For each file, press the key of the slot that should hold it.
  If the slot is taken, choose Replace, Choose Another Slot or Cancel.
Quorvel loads the sound into memory at once and says, for example,
"Applause assigned to Key Q."
Sound effects stay in memory while Quorvel runs, so a very long file
(more than 256 MB decoded, about 12 minutes at 44100 Hz) is refused:
play it from the music library instead, which reads it from the disk.
The limit is effect_memory_mb in the limits section of config.json.

To play a sound:
  Press its slot key while the Sound Effects window is active.
The sound starts at once. Press more keys to play several sounds at the
same time; holding a key down does not repeat it. When more sounds play
than the voice limit allows (16 by default), the oldest one stops. An
empty slot says so, for example "Key Q is empty."

To stop every sound effect:
  Press the Right Control key, in either workspace.
Quorvel says "All sound effects stopped." The Left Control key alone
does nothing, so it is safe to press by mistake.

To change the sound effects volume:
  Press Comma to lower it by 1 percent, Period to raise it by 1 percent.
Hold the key down to move faster. The volume is saved at once.

To clear slots, open the Edit menu and choose Sound Effect Assignments.

Cart banks: the cart wall has ten banks of 36 carts. In the Sound
Effects window, Page Down goes to the next bank and Page Up to the
previous one; Quorvel says the bank, for example "Bank 2: Jingles."
Edit, Name This Bank names the bank in use. Every bank stays in memory,
so its carts play the moment you choose it; all sound effects together
may take at most effects_memory_mb (1024 by default) in the limits
section of config.json. Carts that play when you change banks play on;
Right Control stops them all.

When you assign a cart you also choose how it plays: overlap (each press
starts another copy), restart (a press starts it again from the top) or
toggle (a press while it plays fades it out), its level in dB and
whether it loops until stopped. Ctrl+Shift+slot key fades out the cart
on that key.

Space switches explore mode on or off. In explore mode a cart key only
says what it holds, for example "Key Q: Applause, 3 seconds, overlap.";
press it again within 3 seconds to hear it in the headphones. Nothing
reaches the main output while you explore.)MANUAL";

// Says twice that there are two choices, at the Alt+P menu and again for the Edit menu, so a third
// kind of media changes both sentences. Adding a whole folder and importing a playlist are told in
// MUSIC_WINDOW instead, as they have keys of their own. The steps for giving a sound its slot are
// in SOUND_EFFECTS, which starts from the same Alt+P menu; the wording of the menu entries has to
// agree between the two sections.
constexpr const char* ADDING_MEDIA = R"MANUAL(ADDING MEDIA
Alt+P opens the Add Media menu from either workspace. It has two
choices:
  Background Music / Music: add music files to the track list.
  Sound Effects: assign sound files to slots of the cart wall.
Choose with the arrow keys and Enter; Escape closes the menu without
adding anything. Quorvel reads WAV, MP3, OGG, FLAC, AIFF, AAC and M4A
files, and you can choose several files at once. The file dialog starts
in the folder you last added from.

When you are done, or cancel, the focus returns to the workspace where
you pressed Alt+P: the Sound Effects window, or the track list when you
started in the Music and Background Music window. The same two choices
are in the Edit menu.)MANUAL";

// Task by task: a line that says what to do, then the indented key for it. The two pointers, "see
// FADE-IN AND FADE-OUT" and "see HOT CUE AND MARKERS", repeat the first lines of FADES and MARKERS
// letter for letter, so that a reader can search for them; rename a heading there and the pointer
// here leads nowhere. The closing paragraph sets which keys also work in the playback controls.
// SHORTCUTS keeps the same split: its list for the controls leaves out Enter and Delete and adds
// the hot cue and marker keys.
constexpr const char* MUSIC_WINDOW = R"MANUAL(MUSIC AND BACKGROUND MUSIC WINDOW
The track list shows every track of your music library, numbered. Your
screen reader hears the name of each track without its number.

To move through the track list:
  Use the Up and Down arrow keys, Home and End.

To play a track:
  Select it and press Enter. Quorvel says "Playing:" and its name.
Enter on the track that is playing does not restart it: Quorvel says
so, and a second Enter within 5 seconds restarts it.

To stop the music:
  Press S to stop at once, or Shift+S to stop with a reverb tail.
Sound effects keep playing.

To change to another track while one plays (forced next):
  Select the other track and press Enter.
The playing track fades out while the new one starts, always with an
overlap of at least a quarter of a second (see FADE-IN AND FADE-OUT).

To queue the selected track:
  Press Q. It plays after the tracks already waiting.

To loop the current track:
  Press L.

To remove the selected track from the list:
  Press Delete.
The audio file stays on your disk. If the track is playing, it goes on
playing; press S to stop it when it has finished its job.

More keys of the Music and Background Music window:
  P pauses and resumes the playing track.
  T tells the elapsed and the remaining time of the playing track.
  F6 changes the sort order: as added, by name, most recently added
  first.
  Ctrl+F opens the search box. Type part of a name to filter the list;
  Enter plays the first match and closes the search, Escape closes it.
  The search also finds a track by its artist, title, album and genre,
  as its file's tags give them. Shift+F6 sorts by artist, then album
  and title; F6 goes back to the default order.

Large libraries:
  Ctrl+Shift+A (Edit, Add Music Folder) adds every audio file of a
  folder and its subfolders. Quorvel says how many it has found every
  few seconds; Escape stops it and keeps what was found. Files already
  in the list are not added twice.
  Ctrl+Shift+R (Edit, Rescan the Music List) checks every file of the
  list and says how many are missing or changed. Missing files stay in
  the list: search for the word missing to find them.
  Ctrl+Shift+I (Edit, Import Playlist) adds the tracks of an M3U8, PLS
  or XSPF playlist to the music list, the play queue or the next queue.
  Ctrl+Shift+E (Edit, Export Playlist) saves the play queue or the music
  list as a playlist; the file's extension chooses the format.
Below the track list are the playback controls, which show what is
playing now and what is queued. Press Tab to go there. The music keys of
the track list work there too, except Enter and Delete; the hot cue and
marker keys work only there (see HOT CUE AND MARKERS).)MANUAL";

// One pair of keys serves two volumes, and the active window decides which. The steps are 1
// percent, so Period at 80 gives the "Music volume: 81 percent." of the example, and going from 0
// to 100 takes 100 steps, which is why holding the key is mentioned. SOUND_EFFECTS tells the same
// keys for its own window and SHORTCUTS lists them under both. The range of 0 to 100 percent comes
// back in NEW_FEATURES, where a MIDI knob covers it from one end to the other.
constexpr const char* VOLUME = R"MANUAL(VOLUME CONTROL
Comma and Period change a volume by 1 percent: the music volume while
the Music and Background Music window is active, the sound effects
volume while the Sound Effects window is active. Quorvel says the new
value, for example "Music volume: 81 percent." Volumes go from 0 to 100
percent; hold the key down to move faster. The volumes are kept for the
next start, and you can also set them in Settings.)MANUAL";

// With the defaults, twelve presses of Page Up take a track from its normal pitch to the upper
// limit of +12. The fade begins below -4, not at it: four presses of Page Down reach -4 with the
// volume unchanged, and the fifth, to -5, starts it. Step, range and threshold can each be set, so
// the text names its numbers as defaults. The same two keys change the bank in the Sound Effects
// window, which is why this section says where they act on pitch.
constexpr const char* PITCH = R"MANUAL(PITCH CONTROL
Page Up raises and Page Down lowers the pitch of the playing track by
one step (1 semitone unless you change the step in Settings, Playback).
They work in the track list and in the playback controls. Pitch changes
are temporary: every track starts at its normal pitch, and the file is
never changed. The default range is -12 to +12 semitones; at a limit
Quorvel tells you so.

Below -4 semitones the music fades down ("Volume is decreasing."), and
by default the track stops once it is silent. Raising the pitch again
with Page Up brings the volume back as long as the track still plays.
The threshold, the fade time and both behaviours are in Settings,
Playback.)MANUAL";

// Gives the order in which a fade-out length is found when another track is started: the track's
// own value first, then the default fade-out if it is on, then the crossfade duration. With no
// value on the track that means 3 seconds with the default on and 2 seconds with it off, as the
// settings come. MUSIC_WINDOW adds the lower bound, an overlap of at least a quarter of a second,
// and sends the reader here by this heading. STOPS uses the same first two lengths for Fade Out
// and Stop Music.
constexpr const char* FADES = R"MANUAL(FADE-IN AND FADE-OUT
Two settings, both off by default, on the Fade tab of Settings:
  Default Fade-In (3 seconds): every new track fades in when it starts,
  whether you start it, it comes from the queue or it is a forced next.
  Default Fade-Out (3 seconds): a track fades out when it ends by itself
  and when you press Enter on another track.
Each track can have its own fade-in and fade-out (Edit menu, Track
Settings); they take the place of the defaults for that track.

With both defaults on, a forced next is a smooth transition: the old
track fades out while the new one fades in. With the default fade-out
off, the old track fades out over the crossfade duration (Settings,
Crossfade, 2 seconds by default).)MANUAL";

// Sorts the stops by what they silence. S and Shift+S end the music and leave sound effects
// playing, Stop All Sound Effects does the reverse, and Stop Everything takes both. The details of
// Emergency Stop, and of F12 which fades first, are in NEW_FEATURES; here it is just named as a
// menu item. That S does not move on to the next queued track is told in QUEUE, so a change to
// what a stop does touches all three sections.
constexpr const char* STOPS = R"MANUAL(STOPS
Normal stop:
  Press S. The music stops at once; sound effects keep playing.
Reverb stop:
  Press Shift+S. The music stops and a short reverb tail rings out, a
  soft ending for live use.
The Playback menu also has Fade Out and Stop Music (the track's own
fade-out, or the default fade-out duration), Stop All Sound Effects,
Stop Everything (music and sound effects) and Emergency Stop.)MANUAL";

// The prose says "main output", while the routing names say "Master", because those are the words
// Quorvel speaks and shows; keep the two apart when editing. The routings are listed with the
// default first. Read in that order, one Shift+C gives Master and Monitor, a second gives Master
// only, the announcement quoted as the example, and a third comes back to Monitor only. The
// fallback to the main output without a monitor device matters to a live user, since the audience
// then hears the preview.
constexpr const char* CUE = R"MANUAL(CUE / PREVIEW
To listen to a track before the audience hears it:
  Select it and press C. Press C again to end the preview.
The preview plays on the monitor output (headphones) chosen in Settings,
Audio; without a monitor device it plays on the main output. It ends by
itself at the end of the track ("Cue preview ended.").

Shift+C cycles through the three cue routings:
  Monitor only: the preview plays on the monitor output only (default).
  Master and Monitor: it plays on both outputs.
  Master only: it plays on the main output only.
Quorvel says the new routing, for example "Audio routing: Master only."
The routing also changes a preview that is playing, and it is in the
Playback menu under Cue Routing.)MANUAL";

// Covers the switch itself and the case where both markers are set: with an intro at 00:10 and an
// outro at 02:00, the 110 seconds between them repeat. What the outro marker does with loop off is
// in MARKERS, so the two sections have to agree about markers. Looping is a lasting state that
// carries over to later tracks. L is not the one thing that changes it: NEW_FEATURES tells of the
// Loop item in Song Actions and of Emergency Stop, which switches it off.
constexpr const char* LOOP = R"MANUAL(LOOP
Press L to switch looping on or off: "Loop enabled." or "Loop
disabled." Looping applies to the playing track at once and to every
track you start later, until you press L again. When the looping track
has an intro and an outro marker, it loops between the two markers.)MANUAL";

// Holds more than its heading says: after the two queues come stopping after a track, the queue
// windows, media keys, segues, the clock and automation, since all of them decide what plays next
// or when. The order at the end of a track is Next Queue first, then this queue, and NEW_FEATURES
// says the same. SETTINGS points here with "see QUEUE" for the segues, so they have to stay under
// this heading. The pointer to the new features contains the version number, which also stands in
// the heading of that section and in the manual's title; the three change together.
constexpr const char* QUEUE = R"MANUAL(QUEUE
Press Q on the selected track to add it to the queue; a track that is
already queued is not added twice. The playback controls show the queue,
for example "Queue: 2 tracks — next: Sunrise".

When the playing track ends by itself, Quorvel starts the next track:
first from the Next Queue (see VERSION 2.000 NEW FEATURES), then from
this queue, and says its name and how many tracks are still waiting.
Stopping with S does not start the next track. The queues are kept for
the next start. Quorvel passes over a queued track that cannot play
(its file is gone or cannot be read, or it fails while playing): it
says why and starts the next one. After three such tracks in a row the queue
stops and says so.

F4 (Playback, Stop After This Track) lets the playing track end without
starting the next one: "Stopped after Opener. Sunrise is next." F4 again
takes the stop back. The queue status shows a stop that is set.

F3 (Playback, Play Queue) shows the queue; Shift+F3 shows the Next
Queue. In both, Move Up and Move Down keep the track selected, Delete
removes it, Ctrl+Z puts the last removal back, and Enter plays the
selected track at once (from the Play Queue it is then taken out).

Playback, Play Next Queued Track starts the next track at once, as the
end of the playing one would. The keyboard's media keys, a headset
button and the desktop's player widget play, pause, stop and skip to the
next queued track as well, and show the playing track's name. They are
off until you switch them on under Settings, Remote Control, and do
nothing while a dialog is open.

Segues: Quorvel analyses every track in the background. With segues on
(Settings, Crossfade; on unless you switch them off), an analysed track
starts where its sound begins and ends where its sound ends, and the
next queued track starts over its ending, under the crossfade (with a
crossfade of 0 the ending plays out beneath it), so the queue runs
without dead air. A track's own outro marker and fade-out are kept. T,
F2 and the time calls then count to the segue ("Segue in 10"). Press A
to hear the three seconds around the selected track's cue-in in the
headphones; each further press moves on to its segue and its cue-out.
Song Information tells the three points.

The clock: Shift+F2 says the time to the top of the hour, or to the
next post you set on the Clock tab of Settings (for example 0, 30 for
the news on the hour and the half hour). Ctrl+F2 says when the queue
ends and how far that is over or under the next post. Shift+F8 says the
output's loudness and peak, and Shift+F4 finds the tracks whose length
is closest to one you type, or to the gap left before the next post
(type fill); Enter queues the one you choose. With the time calls on,
the next post is counted down in the headphones. With the hard post on,
the track or cart you chose starts exactly at each post: the music
fades so that it ends there, and a minute before, Quorvel says how far
under the post the queue ends when it ends too soon. Quorvel says "Dead
air." when the output stays quiet while music plays, or while nothing
plays and the microphone is off, and warns when the output clips. The
status bar shows the clock and the output's level.

Automation: Ctrl+Shift+F3 (Tools, Automation) builds what the station
plays by: categories (a folder, a genre, artist or album tag, or a saved
playlist), hour clocks of steps (a song or a jingle from a category, a
cart, a stop for the presenter, a post at a minute past the hour), which
clock plays in which hours of which days, and the rules: a jingle at
least every so many songs, the minutes between two songs of one artist,
the hours before a title comes again, and the minutes before a cart
fires again. Ctrl+F3 cycles the mode, and F2 says it. Manual adds
nothing. Live assist keeps the queue filled to the end of the hour and
stops the music at each stop point, saying what is next; Play Next goes
on. Automatic keeps the queue filled, segues, passes the stops and
starts the music itself. Requests you put in the next queue play as the
next song, after a jingle or a post that is due. When no track keeps
every rule, the artist separation is relaxed first, then the title
repeat, and the show log says which and why, beside the step that
placed each track. The setup is kept in automation.json in the data
folder; a damaged file is kept aside and no automation runs.)MANUAL";

// Quorvel speaks positions as minutes and seconds, but Track Settings takes seconds: the 01:05 of
// the example is 1 x 60 + 5, typed there as 65. The hot cue set with H is separate from the up to
// 4 cue points in NEW_FEATURES, so one track can hold five stored positions besides its intro and
// outro. MUSIC_WINDOW sends readers here by this heading. The section opens with where the keys
// work because they do nothing of this kind in the track list.
constexpr const char* MARKERS = R"MANUAL(HOT CUE AND MARKERS
These keys work in the playback controls (press Tab from the track list)
and act on the playing track:
  H sets the hot cue at the current position; Shift+H jumps back to it.
  I sets the intro marker at the current position; Shift+I clears it.
  O sets the outro marker at the current position; Shift+O clears it.
Quorvel says each position as minutes and seconds, for example "Hot cue
set at 01:05 for Opener." The hot cue and the markers are stored with
the track and kept for the next start.

With loop on and both markers set, the track loops between the intro
and the outro at once. With loop off, the track fades out when it
reaches the outro marker. The playing track keeps using a cleared marker
until it is started again. Track Settings in the Edit menu lets you type the
markers in seconds.)MANUAL";

// The tab names listed here are quoted all over the manual, as in "Settings, Crossfade", so
// renaming a tab means searching the other sections too. The shared text ends with a space, and
// the platform branch runs on in the same paragraph. Each branch carries its own semicolon because
// nothing shared follows; text for both platforms added after #endif needs the semicolon moved
// behind it. Levelling has two bounds: a file 20 dB under its target is raised by 12 dB and stays
// 8 dB below it, or gets less if the true-peak ceiling is reached first.
constexpr const char* SETTINGS = R"MANUAL(SETTINGS
The Settings menu opens the settings on the tab you choose; the Audio
menu opens the Audio tab. Press Apply to use your changes (the dialog
stays open) and Close to leave. Changes take effect for subsequent
playback; changing the audio system, a device, the sample rate or the
buffer size restarts the audio when you press Apply.
  General: performance mode (also F8) and the update check at start.
  Audio: audio system, main output, monitor and microphone devices,
  sample rate, buffer size and the audio diagnostics.
  Microphone: on or off, mute, gain, routing, talkover, cue point
  restart.
  Sound Effects: sound effects volume and the voice limit.
  Playback: music volume, pitch step, pitch range and the pitch fade.
  Fade: default fade-in and fade-out and their durations.
  Crossfade: how long the old track fades when you start another one,
  and the segues at the analysed cue points (see QUEUE).
  Ducking: how far and how fast the music dips under sound effects.
  Cue and Monitor: the cue preview routing.
  Accessibility: the interface font size.
  Profiles: save and load audio setups (devices, routing, microphone).
  Loudness: play every track and sound effect at one loudness, and the
  loudness targets and true peak ceiling for that.
  Remote Control: the media keys, and commands over OSC from other
  programs (see OSC FROM OTHER PROGRAMS).
  Streaming: the server the show goes live to, its encoder and bit
  rate, the station name and the title shown while no track plays.
  Time Calls: spoken time calls in the headphones, which calls, their
  countdown marks, voice, speaking rate and level, and the microphone
  reminder.
  Clock: the posts of the hour and their calls, the hard post and what
  starts at it, the dead-air, intro and outro alarms and the clip
  warning.

Quorvel measures the loudness of every track and sound effect in the
background and keeps what it found in loudness.json in its data folder;
Song Information tells a track's loudness and true peak. With levelling
on, a file plays at its target from its next start; one not measured
yet plays as it is. Levelling raises a quiet file by at most 12 dB, never
past the true-peak ceiling. To measure files without the window, start
quorvel --measure followed by the files; it prints their cue points too.

Performance mode keeps the screen uncluttered for live use: it closes
the search box. Quorvel looks for a newer version on its website
5 seconds after it starts, unless you switch that off on the General
tab; Help, Check for Updates looks at any time. )MANUAL"
#ifdef _WIN32
                                 R"MANUAL(When a newer version
exists, Quorvel asks before it downloads it, shows and speaks the
progress (Cancel stops the download), then closes and opens again in the
new version. While music plays or performance mode is on, the check at
start only says that a newer version exists; Help, Check for Updates
installs it.)MANUAL";
#else
                                 R"MANUAL(On Linux, Quorvel tells
you when a newer version exists but cannot install it itself: download
it from the website.)MANUAL";
#endif

// A digest of the separate shortcut reference, which this section names as the complete list. It
// is grouped by the part of the window because one key can mean different things: Q plays a slot
// in the Sound Effects window and queues a track in the list, and Page Up changes the bank in one
// and the pitch in the other. Paired entries are read in order, so "Comma, Period: music volume
// down, up" gives Comma down and Period up. The controls say "as in the track list", so an edit to
// the list's entries changes what they promise as well.
constexpr const char* SHORTCUTS = R"MANUAL(KEYBOARD SHORTCUTS REFERENCE
The complete list is in the Tools and Settings menus, under Keyboard
Shortcuts Reference. In short:

Both workspaces:
  Tab, Shift+Tab: move between the three parts of the window
  Alt: menu bar
  Alt+P: Add Media menu
  Right Control: stop all sound effects
  Application key: Song Actions menu for the selected track
  F1: this manual
  F8: performance mode on or off
  F9: start or stop recording
  F11: go live or end the stream
  F7: time left in the headphones; Shift+F7: time calls on or off
  F2: what plays, what is next and what is switched on
  F3: Play Queue; Shift+F3: Next Queue
  F4: stop after this track, on or off
  F12: fade everything out in every window, twice to stop at once
  Alt+F4: exit safely, asking first while on air

Sound Effects window:
  1 to 0, Q to P, A to L, Z to M: play the sound in that slot
  Comma, Period: sound effects volume down, up
  Page Down, Page Up: next, previous bank; Space: explore mode
  Ctrl+Shift+slot key: stop that key's cart

Track list:
  Up, Down, Home, End: move through the tracks
  Enter: play the selected track
  S: stop; Shift+S: stop with reverb tail
  Q: queue; L: loop; P: pause or resume; T: elapsed and remaining time
  C: cue preview; Shift+C: cue routing
  Delete: remove the selected track from the list; Ctrl+Z: put it back
  Comma, Period: music volume down, up
  Page Up, Page Down: pitch up, down
  Ctrl+F: search; Escape: close the search
  F5: microphone on or off; F6: sort order; Shift+F6: sort by artist
  Ctrl+Shift+A: add a music folder; Ctrl+Shift+R: rescan the list
  Ctrl+Shift+I: import a playlist; Ctrl+Shift+E: export a playlist

Playback controls:
  S, Shift+S, Q, L, P, T, C, Shift+C: as in the track list
  Comma, Period, Page Up, Page Down: as in the track list
  Ctrl+F, Escape, Ctrl+Z, F5, F6: as in the track list
  H: set hot cue; Shift+H: jump to hot cue
  I: set intro marker; Shift+I: clear intro marker
  O: set outro marker; Shift+O: clear outro marker

Menus:
  File: Add Media, Start Recording, Stop Recording, Recording Folder,
  Recording Settings, Go Live, End Stream, Stream Password, Backup
  Session, Exit
  Edit: add media, add a music folder, rescan the music list, import
  and export playlists, remove track, assignments, recently played,
  track settings
  View: switch workspaces, performance mode, sort by artist, activity
  log
  Playback: play, stop, fade stop, reverb stop, queue, loop, cue, cue
  routing, stop all effects, stop everything, emergency stop
  Audio: Audio Settings, Audio Diagnostics
  Tools: Keyboard Shortcuts, Restore from Backup
  Settings: one item for each settings tab, MIDI Controllers, Keyboard
  Shortcuts
  Help: User Manual, View Show Log, Check for Updates, About

Press Alt, then Left/Right to move between menus, Down/Enter to open
one, Up/Down to move through items, Enter to activate and Escape to
close.  Alt plus an underlined letter opens that menu directly.)MANUAL";

// Several topics under one section heading, each with its own heading in capitals and a single
// blank line before it, where whole sections are set two blank lines apart. The platform branches
// stop in the middle of a sentence: both end with "The" and a line break, and the shared text goes
// on with "main output, the monitor output and the microphone". Reword one side of that seam and
// the other has to follow, in both branches. The pointer "see HOT CUE POINTS" leads to a heading
// inside this same section.
constexpr const char* NEW_FEATURES =
    R"MANUAL(VERSION 2.000 NEW FEATURES

SONG ACTIONS (Application Key)
The Application key opens the Song Actions menu for the track selected
in the track list, from anywhere in the window:
  Play on Main Output, or Playing on Main Output when it already plays.
  Play on Monitor / Headphones, and Stop Monitor while a monitor
  playback runs.
  Add to Next Queue or Remove from Next Queue, Monitor & Queue as Next,
  Open Next Queue.
  Cue Points (see HOT CUE POINTS).
  Loop: ON or OFF, which toggles loop like L.
  Delete from List and Song Information.
  Emergency Stop — Stop All Audio.

SEPARATE NEXT QUEUE
The Next Queue plays before the normal queue. Add a track with Add to
Next Queue in the Song Actions menu. Open Next Queue shows it: Move Up,
Move Down, Remove, Play on Main, Clear Queue and Close.

HOT CUE POINTS
Every song can have up to 4 cue points besides its hot cue. In the Cue
Points submenu of Song Actions, Set Cue 1 Here stores the position of
the music playing on the main output. Each stored cue point offers
Preview on Monitor, Play Cue on Main and Clear Cue. With "Restart from 0:00
when playing a cue on Main" (Settings, Microphone) Play Cue on Main
starts the song from its beginning.

MICROPHONE
F5 switches the microphone on and off while the Music and Background
Music window is active: "Microphone ON." or "Microphone OFF." Choose the
input device on the Audio tab of Settings, and the gain, mute and
routing (main output, monitor output) on the Microphone tab.

TALKOVER / DUCKING
Ducking lowers the music while sound effects play and brings it back
smoothly afterwards (on by default, 40 percent lower, Settings,
Ducking). Talkover does the same while the microphone picks up your
voice: the music drops to the duck level (30 percent by default) and
comes back when you stop talking (off by default, Settings, Microphone).

AUDIO SYSTEM / BACKEND
)MANUAL"
#ifdef _WIN32
    R"MANUAL(On Windows Quorvel offers three audio systems: MME, Windows DirectSound
and Windows WASAPI (the default). Choose the audio system first on the
Audio tab of Settings; the device lists then show only its devices. For
a virtual audio cable DirectSound or WASAPI usually work best; MME
shortens long device names. The
)MANUAL"
#else
    R"MANUAL(On Linux Quorvel plays through ALSA (the default) or through the JACK
Audio Connection Kit. Choose the audio system first on the Audio tab of
Settings; the device lists then show only its devices. ALSA also lists
the devices of the sound server where your system has them (for example
pulse or pipewire). JACK is offered while a JACK server is running. If
the JACK server itself is restarted while Quorvel plays through the JACK
audio system, Quorvel cannot take up the new server: restart Quorvel. The
)MANUAL"
#endif
    R"MANUAL(main output, the monitor output and the microphone can each be on a
different device.

EMERGENCY STOP
Emergency Stop (Playback menu and Song Actions) stops ALL audio
immediately: the music, cue previews, monitor playback and every sound
effect, without a fade or reverb tail. It also switches loop and pause
off and resets the pitch. It deletes no data: your tracks, queues, slot
assignments and settings stay as they were, and the queue does not move
on by itself after it.

F12, in every window of Quorvel (dialogs and open menus too), fades all
music and sound effects out in half a second: "All audio fading out."
Pressed again within a second, it is the Emergency Stop. No screen
reader uses F12; it is the last key of the function row.

RECORDING AND THE SHOW LOG
F9, or Start Recording in the File menu, records what the audience
hears on the main output: "Recording started." F9 again, or Stop
Recording, ends it and says how long it is and where it was saved.
Recordings are FLAC files named by date and time in the Recordings
folder of your Music folder (or of your home folder); File, Recording
Folder chooses another folder. Even a slow disk never interrupts the
show: if the recording has to leave sound out, Quorvel says so once.
When the disk is full or the folder is removed, the recording stops and
what was recorded stays playable.
Every track started on the main output and every sound effect fired is
written to the show log with its time, name and file. Beside each
recording are a plain text log and a CUE sheet with the same entries at
their time into the recording. Help, View Show Log shows today's log.
File, Recording Settings chooses FLAC or WAV, whether the first sound
of the program starts a recording, and whether sound effects go into
the show log; it also says which folder recordings are saved in.

MIDI CONTROLLERS
Pads, keyboards, foot switches and knobs of a MIDI controller can run
any command: every slot key, the transport and volume commands, Stop
All Sound Effects and Emergency Stop. Quorvel opens every MIDI input it
finds, also one plugged in during the show, and says "MIDI controller
nanoPAD2 connected." or "disconnected.". With the JACK audio system it
uses JACK MIDI, otherwise the ALSA sequencer.
Settings, MIDI Controllers opens the mapping dialog. The list shows each
mapping as it is spoken, for example "Note 36, channel 10: Key Q". To
map a pad, choose a command in the Command list, press the Learn button
and hit the pad: "Note 36 on channel 10 assigned to Key Q." When the
pad already runs another command, it is only replaced after you answer
Yes.
Delete on the list removes the selected mapping. While the dialog is
open every message is spoken instead of run, so you can find out what
a pad or a knob sends.
With "Pads learnt act when released" checked, the pad runs its
command when you let it go: map its hit to a slot and its release to
Stop All Sound Effects, and the sound plays while you hold the pad. With
"Only from this controller" checked, the mapping is for the controller
you hit, so two controllers of the same model can run different
commands; such a mapping goes before one for any controller.
Notes and program changes run their command when they arrive. Knobs
(control changes) mapped to a volume set that volume: all the way down
is 0 percent, all the way up 100 percent, spoken a few times a second
while they turn. So that the music never jumps, a knob takes over only
once it reaches the level the volume has (turn it past that point).
Buttons that send control changes act when pressed. Pads play as fast
as the slot keys, even while the window is busy.
When the controller also has a MIDI output, the pad of a slot lights
while its sound plays and goes dark when it ends, on the controller it
was hit on. Quorvel never lights a through port, and a note that a
controller sends straight back after its light is not taken for a
press.
Mappings are kept in the settings file, so a backup carries them and a
restore brings them back; loading an audio profile leaves them as they
are.

GOING LIVE
F11, or Go Live in the File menu, streams what the audience hears on
the main output to an Icecast or Shoutcast server, in Ogg Vorbis, Ogg
Opus or MP3: "Streaming to" and the server. F11 again, or End Stream, ends it:
"Stream ended." Set the server, port, mount point, user, encoder, bit
rate and station name in Settings, Streaming, and the password with
File, Stream Password. The password is kept in the system's credential
store; where none runs, in a file of the data folder that only you can
read. It is never written to the settings file or the activity log.
Listeners see the title of every track started on the main output (the
artist and title from the file's tags, else its name in the list), and
while no track plays the title set in Settings, Streaming (else the
station name).
If the connection breaks, the music plays on: Quorvel says "The stream
was lost. Reconnecting.", tries again every few seconds and says
"Streaming again." once it is back. When the server turns the password
down, Quorvel says "The server refused the password." and the stream
ends.
Check "Encrypt the connection" in Settings, Streaming when the server
has a TLS port, and give that port: the password and the stream then
cross the network encrypted, and Quorvel goes live only to a server
whose certificate the system trusts; otherwise it says "The server's
certificate is not trusted. The password was not sent." Shoutcast
servers take the password unencrypted; the Streaming tab says so.

TIME CALLS IN THE HEADPHONES
Quorvel can speak the time of the playing track into the monitor output
(your headphones), never into the main output the audience hears.
Shift+F7 switches time calls on and off: "Time calls on." They count
down to the intro marker ("Intro 10", "5"), when the track has one, and
to the end of the track ("30 seconds", "10", "5") or to its outro marker
("Outro in 30"). When the end countdown starts and no track is queued,
you hear "Nothing queued." While the microphone stays on, you hear
"Microphone still on." every few minutes. Each call starts on its
second, and the calls follow pause, seek, pitch and a new track.
F7 speaks the time left of the playing track into the headphones; T
still says it through the screen reader. Without a monitor output the
calls are not played; the first call of the end countdown and "Nothing
queued." are then said through the screen reader. Settings, Time Calls
chooses the calls, the countdown marks, the voice, the speaking rate,
the level and the microphone reminder interval.)MANUAL";

// Goes from symptom to remedy: the symptom at the margin, the remedy indented by two spaces. The
// platform text starts in the middle of the "No sound" remedy, so the shared piece before it ends
// with a space, and both branches end with a line break to let "Dropouts" begin a new line. On the
// buffer advice: at 44100 Hz, 512 samples last about 11.6 ms and 1024 about 23.2 ms. The larger
// one gives the computer more time to deliver sound, at the price of a longer delay after a key
// press.
constexpr const char* TROUBLESHOOTING = R"MANUAL(AUDIO TROUBLESHOOTING
Crackling or clicks:
  Choose a larger buffer size (512 or 1024) in Settings, Audio, and
  press Apply. Quorvel warns "Audio buffer underruns detected." when the
  buffer is too small.
Slow, fast or distorted playback:
  Choose the sample rate your device uses (44100 or 48000) in Settings,
  Audio. The sound effects are loaded again at the new rate.
No sound:
  Check the audio system and the main output device in Settings, Audio;
  System default uses the audio system's default device. Audio
  Diagnostics in the Audio menu shows what is open. )MANUAL"
#ifdef _WIN32
                                        R"MANUAL(When another
  program uses the device on its own, try another audio system.
)MANUAL"
#else
                                        R"MANUAL(When another
  program holds an ALSA device, choose the default device or JACK. For
  JACK, start the JACK server before Quorvel.
)MANUAL"
#endif
                                        R"MANUAL(Dropouts with many sound effects:
  Lower the maximum number of simultaneous sound effects (Settings,
  Sound Effects) or choose a larger buffer size.)MANUAL";

// The line breaks at the seams differ from those in GETTING_STARTED. Here the branches end without
// one, and the shared text after them opens with two: a raw literal keeps the break that directly
// follows its opening parenthesis. The first ends the branch's last line and the second makes the
// blank line before "Quorvel announces". A break added at the end of a branch would widen the gap
// to two blank lines, which elsewhere marks a new section. The 8 seconds on the status bar stand
// in both branches and change together.
constexpr const char* SCREEN_READER =
    R"MANUAL(SCREEN READER OPERATION
)MANUAL"
#ifdef _WIN32
    R"MANUAL(On Windows Quorvel works with NVDA, JAWS and Windows Narrator. Every
announcement is sent to the screen reader as a notification, which it
speaks whatever has the focus, and is shown on the status bar for 8
seconds for sighted and low-vision users.)MANUAL"
#else
    R"MANUAL(On Linux Quorvel works with the Orca screen reader. Start Orca before
Quorvel. Every announcement is sent to Orca as a notification of the
window you are in (the main window, a dialog, a question box or a file
picker), so Orca speaks it whatever has the focus, also while a dialog
is open. Sentences said just as a window opens are spoken right after
Orca has read that window. Every announcement also stays on the main
window's status bar for 8 seconds for sighted and low-vision users.)MANUAL"
#endif
    R"MANUAL(

Quorvel announces where you are after every Tab, the result of every
command (volumes, pitch, loop, stops, queue), every error, the ready
message at start and the progress of an update download. Playing a
sound effect says nothing: the sound is the answer.

Navigation keys:
  Tab and Shift+Tab: the three parts of the main window.
  Up, Down, Home, End: the track list.
  Alt, then the arrow keys: the menus; Escape leaves them.
  Application key: the Song Actions menu.
In dialogs Tab moves between the controls as usual, and Escape closes
the dialog. The texts of this manual, the shortcut reference and the
activity log can be read line by line with the arrow keys.)MANUAL";

// The doubled parentheses around the folder names are meant: one of each pair belongs to the raw
// literal's delimiter and the other is printed. The pieces join within one sentence, "in your data
// folder (.quorvel in your home folder) and come back when Quorvel starts", so the spaces at the
// end of the first piece and the start of the last are part of the text. The copies kept by a
// restore go back one step: after a second restore they hold the files which that one replaced,
// and those from before the first are gone.
constexpr const char* BACKUP = R"MANUAL(BACKUP AND RECOVERY
Your settings, your music library with its queues and markers, and the
activity log are saved automatically in your data folder )MANUAL"
#ifdef _WIN32
                               R"MANUAL((Quorvel in
your AppData folder))MANUAL"
#else
                               R"MANUAL((.quorvel in
your home folder))MANUAL"
#endif
                               R"MANUAL( and come back when Quorvel starts.

To save a copy:
  Choose Backup Session in the File menu and choose a folder.
Quorvel copies config.json, library.json and the activity log files
into it and says "Backup saved to" and the folder.

To restore a copy:
  Choose Restore Session from Backup in the Tools menu and choose the
  backup folder (it must hold a config.json file).
Quorvel replaces the settings and the library with the copies, loads the
sound effects again and says "Session restored from backup." Audio
device changes in the restored settings apply at the next start or when
you press Apply in Settings.
Quorvel first reads the copies as it reads its own files: when one is
damaged or is not a Quorvel file, it says "Restore failed" and why, and
nothing changes. The files a restore replaces are kept in the data
folder as config.json.before-restore and library.json.before-restore
until the next restore.

The Activity Log in the View menu shows the last 500 lines of the log.)MANUAL";

// What scripts and desktop shortcuts rely on: the command names, the key: form for slots, and the
// exit codes, 2 for an unknown name and 1 when Quorvel is not running. The slot names run from
// key:1, the first key of the top row of slots, to key:m, the last of the bottom row. OSC builds
// on this section for its names and for what happens while a dialog is open, so it comes after it.
// The example's lead-in ends with a colon and a line break; each branch then gives its own
// indented steps and closes the declaration.
constexpr const char* OUTSIDE =
    R"MANUAL(CONTROL FROM OUTSIDE THE WINDOW
Quorvel runs once for your data folder. Starting it again while it runs
brings its window to the front, and it says "Quorvel is already
running."

Other programs can run Quorvel's commands while another window has the
focus: a desktop shortcut, a pad of buttons, a script.
  quorvel --command NAME
runs the command NAME in the running Quorvel, as its key or menu item
would. The names are the menu texts without the dots, such as
"Stop Music", "Emergency Stop" or "Settings: Audio", short names for the
commands that only a key reaches, such as "Play/Pause", and key:1 to
key:m for the slot keys. Letter case does not matter.
  quorvel --list-commands
prints every name, one per line.

An unknown name changes nothing: Quorvel says why and ends with exit
code 2. When Quorvel is not running, the command is not run either: it
says so and ends with exit code 1. Commands never start Quorvel, so a
sound never comes seconds after its button was pressed.
Other programs run only commands that play, pause or stop sound (the
slot keys, the stops, Play/Pause, the volumes, the microphone, Panic and
Status). Settings, Remote Control lets them change the show too (the
loop, the queue, recording), but never open a window or end Quorvel;
any other command says that it was not run. While a dialog or a menu is
open, only the sound commands run.

For example, a desktop shortcut that plays the sound effect of key:q:
)MANUAL"
#ifdef _WIN32
    R"MANUAL(  Make a shortcut to Quorvel.exe, add --command key:q to its target
  in the shortcut's properties and give it a shortcut key there.)MANUAL";
#else
    R"MANUAL(  In the desktop's keyboard settings (in GNOME: Settings, Keyboard,
  View and Customise Shortcuts, Custom Shortcuts) add a shortcut with
  the command quorvel --command key:q and press the keys you want for
  it. Such shortcuts work under Wayland too.)MANUAL";
#endif

// The message forms here are what other programs are written against, so a changed address,
// argument order or status value breaks them. The pairing code goes last: from the same computer
// /quorvel/key carries q, while with OSC taken from every network a message from another computer
// carries q and then the code. A time left of -1 stands for not known, so a receiver has to test
// for it before showing seconds. With 250 messages in one second, 100 are read and 150 are dropped
// and counted. SETTINGS refers to this section by its heading.
constexpr const char* OSC = R"MANUAL(OSC FROM OTHER PROGRAMS
Show controllers, pad apps and scripts that speak OSC can fire sounds
and run commands over the network protocol OSC. It is off until you
turn it on in Settings, Remote Control; Quorvel then listens on this
computer only, on port 9000 unless you choose another.
  /quorvel/key with a slot key as text, such as q, plays that slot.
  /quorvel/command with a command's name as text, the same names as
  quorvel --command takes, runs that command.
  /quorvel/status answers with four values: playing, paused or stopped;
  the playing track's name; its time left in seconds (-1 when not
  known); and the sounding slot keys. Send it a whole number to have
  the answer sent to that port instead of the one you sent from.
Quorvel answers a command with /quorvel/ok, or with /quorvel/refused and
the reason. Anything else is refused and changes nothing, and commands
from OSC wait and stop for open dialogs as those from quorvel --command
do.

Taking OSC from every network asks every message from another computer
to carry the pairing code as its last text, for example /quorvel/key
with q and the code. Quorvel makes the code the first time, says it, and
shows it in Settings, Remote Control. Quorvel reads at most 100 messages
a second; the rest are dropped and counted in the activity log.)MANUAL";

}  // namespace

// Puts the text together anew on each call and hands it back by value. It keeps no state and takes
// no settings, so within one build two calls give equal texts. A caller that needs the manual more
// than once can hold on to the result instead of converting all the sections again.
QString user_manual_text() {
    // The title is the first part of the list rather than a prefix added later, so the join sets
    // the same gap after it as between sections. Its leading line break makes the manual open with
    // an empty line.
    QStringList parts = {QStringLiteral("\nQUORVEL VERSION 2.000 USER MANUAL")};
    // This list alone decides what is shown and in which order; where a constant is defined has no
    // effect on that. A new section therefore needs both its constant and an entry here. The order
    // is now the same as that of the definitions, which makes the two easy to compare. Some
    // sections count on it: the first ones introduce the windows and their keys, SHORTCUTS sums up
    // what came before, and OSC leans on OUTSIDE just ahead of it.
    for (const char* section :
         {WHAT_IS,      GETTING_STARTED, SOUND_EFFECTS, ADDING_MEDIA, MUSIC_WINDOW,
          VOLUME,       PITCH,           FADES,         STOPS,        CUE,
          LOOP,         QUEUE,           MARKERS,       SETTINGS,     SHORTCUTS,
          NEW_FEATURES, TROUBLESHOOTING, SCREEN_READER, BACKUP,       OUTSIDE,
          OSC}) {
        // The sections hold characters outside ASCII, such as the dash in "Queue: 2 tracks — next:
        // Sunrise", so the bytes have to be decoded as UTF-8. This needs the compiler to keep the
        // literals in UTF-8 as well; under another narrow character set the dashes would come out
        // garbled while the plain letters still looked right.
        parts << QString::fromUtf8(section);
    }
    // Three line breaks end the last line of one part and leave two blank lines before the next
    // heading. This works because no section ends with a line break of its own; one that did would
    // get a gap of three. The separator goes between parts and not after the last, so the title
    // and 21 sections get 21 gaps and the text ends with the final words of OSC.
    return parts.join(QStringLiteral("\n\n\n"));
}

}  // namespace quorvel
