// The help file MERIDOX.MSG of the demo BBS: sections 0-11, one for every screen that has a
// "?" key. In the file a section starts with the byte 0xFE and its number; a section whose
// end mark is followed by "0" (the next section's number written with a leading zero) makes
// the viewer pause, so the long ones can be read before the screen comes back.
#pragma once

#include <string>
#include <vector>

namespace demo {

// Turns a table of help screens into the single text the help file consists of. The table fixes
// each screen's number, its wording and whether the viewer waits after it, and helpFileText()
// walks it once from first to last. A screen's pause flag never shows in its own heading: it is
// carried forward and changes how the following heading, or the closing mark, is written. The
// order of the entries is therefore part of the format, and moving or inserting one can change the
// bytes of its neighbour's heading. Nothing is written to disk here; the caller gets the text as a
// string.
struct HelpSection {
  // Written out as it stands. It is not derived from the entry's position, so the two agree only
  // because the table is kept in ascending order without gaps.
  unsigned number;
  // Takes effect in the heading after this one. Section 1 has it set, so section 2 is headed "02";
  // section 2 has it clear, so section 3 is headed plain "3".
  bool pause;  // wait for a key after showing it
  // Points at a string literal, which lives as long as the program, so nothing has to free it. It
  // is appended up to its terminating zero, so a zero byte inside a text would cut it short.
  const char* text;
};

// The texts are raw literals: backslashes and quotes, as in the modem flag keys, stand for
// themselves, and a closing parenthesis directly followed by a quote would end the text early.
// Each text starts right after the opening parenthesis, without a blank line, and ends with a line
// feed, so the next mark falls at the start of a line. A byte 0xFE inside a text would read as the
// start of another section.
inline const std::vector<HelpSection> kHelpSections = {
    {0, true,
     R"(The list above is the current selection: the nodes that the condition editor
picked, or the subscriber list being edited ("*" marks a number that has no
node). "]" and "[" step forward and back through it; "F" builds a new
selection from a condition.
)"},
    {1, true,
     R"(                       MERIDOX Commands  (sysop access)

  E  Node editor: show, change, add and delete nodes and their connections
  N  System status: BBS identity, connection bias, disk ratio, network window
  D  Network table: every network with its own node, coordinators and status
  #  Select a network by number     +  Next network     -  Previous network
  L  Load the current network's lists again (keeps what is loaded)
  C  Clear: drop the current network's tables and unsaved changes
  S  Save the current network's node, connection and callout lists
  R  Read node, connection and callout files you name into the network
  W  Write the network's lists, whole-network form, to files you name
  !  Compute the routes from this system and write the routing files
  $  Callout editor: how and when this system calls its neighbours
  *  Network alias file editor
  M  Subscriber-list editor          P  Refresh every subscriber list
  U  Issue a network update (coordinators only): send the changed nodes
  T  Transmit change requests to your coordinator for approval
  A  Purge the change requests that other nodes sent
 Tab Controller menu (on the network you coordinate)
  ?  This help            Q  Quit (nothing is saved: use S first)

Letters may be typed in either case. Quitting with unsaved changes asks first.
)"},
    {2, false,
     R"(                        MERIDOX Commands  (user access)

  E  Look at the nodes of the network (no changes)
  N  System status of this BBS
  D  Network table
  #  Select a network by number     +  Next network     -  Previous network
  L  Load the current network again      C  Clear the current network's tables
  R  Sort the connections
  ?  This help                           Q  Quit
)"},
    {3, true,
     R"(                          Node Editor  (sysop access)

 Moving:   + next node   - previous node   E or @ go to a node (or create it)
           ] [ next and previous node of the selection   Esc area coordinator
           Tab list the selection   F condition editor (build a selection)
 Changing the current node:
   N name and alias      P phone             B or S baud rate
   G or Z region         W registration #    D delete or restore
   C connect to a node   R remove a connection   M or # copy to a new number
   I ask the node for its software version
 Modem and other flags (each key switches one on or off):
   \ front end  | PEP  < HST  > V-series  ! V.32  $ V.32bis  = network service
   / CSP   ~ server   X FAX   T terminal node   V V.FC   Y V.34   J ISDN
 Coordinators:  ^ area   % region   Ctrl-G network (the coordinator only)
   Del or Backspace  send the whole node in the next update (coordinator only)
 Other:   A compute routes from this node    O sort the connections
          ?  this help    Q  back to the command prompt

Changes are kept in memory until you save the network with S at the prompt.
)"},
    {4, true,
     R"(                           Node Editor  (user access)

  +  next node            -  previous node        E or @  go to a node number
  ]  next selected node   [  previous selected    Esc  an area's coordinator
  F  condition editor     Tab  list the selection
  A  compute the routes from this node            O  sort the connections
  ?  this help            Q  back to the command prompt
)"},
    {5, true,
     R"(                             System Status

The screen shows this BBS as CONFIG.DAT and STATUS.DAT describe it.

  B  Connection bias: the extra cost in dollars a route pays per hop (0 to 1).
     A higher bias prefers routes with fewer hops over cheaper ones.
  F  Disk space ratio (2 to 10).
  O  Time the network window opens, in minutes after midnight (0 to 1439).
  C  Time the network window closes, in minutes after midnight (0 to 1440).
     90 is 01:30; 1440 is the end of the day.
  ?  This help            Q  Back to the command prompt

Every change is written to its file at once.
)"},
    {6, false,
     R"(Answer Y for yes or N for no (Enter means no where the question allows it).
)"},
    {7, true,
     R"(                             Callout Editor

 Options of the current entry (each key switches one on or off):
   S  A  P  C  B  L   passed on to the network software
   N  R               set on new neighbours; R: never route through this call
   *                  alias exchange (switching it on asks for the alias list)
 Values:
   D  force a callout after so many days, and call every so many days
   F  calls per day          W  callout window (closes, then opens)
   I  BBS instance (0=all)   K  minimum kilobytes waiting   M  macro number
 Moving:   + next entry   - previous entry   E, @ or #  go to a node's entry
           O  sort the entries
   ?  this help            Q  back to the command prompt
)"},
    {8, false,
     R"(  Controller:  L networks list  M mail file  N news  P message-base lists
               R send region files  X request region files  S subscriber lists
               U node and connection lists  T routing report  V version
               C method  Q quit
)"},
    {9, true,
     R"(                            Condition Editor

Set what the nodes must have; Q then selects every node that matches all of it.

  B or S  baud rate                C  minimum cost        F  minimum flow
  G or Z  region                   H  hops                N  part of the name
  @  primary routing node          L  secondary routing node
  P  area code, then the low and high end of the exchange range
  W  registration number           Tab  list the selection
  flag keys (as in the node editor): a node needs at least one of those set
  0 removes a number; routing criteria use the last route computation.
  ?  this help                     Q  apply the condition and go back
)"},
    {10, true,
     R"(                          Subscriber-List Editor

  A  add a node              D  delete a node
  C or P  clear the list     R  read a list (a sub number or a file name)
  W  write the list back     F  node editor, to build the list from a condition
  ?  this help               Q  back to the command prompt
)"},
    {11, true,
     R"(                          Network Alias Editor

  L  load the alias file ALIASES.NET    R  read another alias file
  S  sort and save ALIASES.NET          W  sort and write to another file
  O  sort without writing               C or P  clear the alias table
  A  ask a node for its alias file      N  ask a node for its alias list
 Tab list the table                     ?  this help
  Q  back to the command prompt
)"},
};

// The file: each section's mark and number, then its text; the end mark of a section that
// pauses is followed by "0", so the next number is written with a leading zero and the last
// section is closed by a mark and "0" of its own.
inline std::string helpFileText() {
  std::string text;
  // Starts false because no section precedes the first one, so section 0 is headed by a single "0"
  // and not "00".
  bool pauseBefore = false;
  // With the table as it stands the headings come out as 0, 01, 02, 3, 04, 05, 06, 7, 08, 9, 010,
  // 011, each behind its mark.
  for (const HelpSection& section : kHelpSections) {
    // One mark serves both sides: it ends the text before it and opens the section that follows.
    text += '\xFE';
    // This has to come between the mark and the number, since the pause is recognised by the
    // character directly after the mark.
    if (pauseBefore) text += '0';
    // Plain decimal without padding, so a leading zero can only come from the line above. Section
    // 10 after a pausing section 9 becomes "010", which is still ten.
    text += std::to_string(section.number);
    // Separates the number from the text, which could otherwise begin with a digit and run into
    // it. Lines end in a bare line feed here and in the texts; no carriage returns are added.
    text += '\n';
    text += section.text;
    // Set only after this section's heading is written; doing it earlier would apply the flag to
    // the section's own heading and shift every pause one screen forward.
    pauseBefore = section.pause;
  }
  // Section 11 pauses but has no successor to carry its zero, so the closing mark does. If the
  // last entry did not pause, the file would simply end with its text. The literal is in two
  // pieces because a hex escape takes in every hex digit that follows, and "\xFE0" would be read
  // as one value too large for a char.
  if (pauseBefore)
    text +=
        "\xFE"
        "0";
  // An empty table would give an empty string, with no closing mark.
  return text;
}

}  // namespace demo
