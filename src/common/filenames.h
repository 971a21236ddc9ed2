// Every name and path of a file of the BBS or of a network, made in one place.
//
// Each function takes the directory the file lies in (a DOS directory string that ends with a
// backslash, as ConfigRecord and NetworkRecord give them, or empty for the current directory)
// and returns that directory followed by the file's name, built as "%s%s.%s" or, for a
// numbered file, "%s%s.%u". With an empty directory a function gives the bare name, which is
// how the recovery set and the directive journal name the files they hold.
//
// The BBS's network software, CULDRAVE, MERIDOX and the sysop's own tools all meet in these
// names, so the bytes of every name are part of the file formats: change none of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace karv {

// A file path: the directory string followed by the name, "%s%s.%s" and "%s%s.%u". The
// functions below use these; a file of the BBS gets its own function rather than a call here.
std::string buildPath(std::string_view directory, std::string_view base, std::string_view ext);
std::string buildPath(std::string_view directory, std::string_view base, unsigned number);

// ---- The BBS's main directory (the current directory) ----------------------------------------

// CONFIG.DAT, the BBS's configuration record.
std::string configFilePath();
// KARV_NET.DAT, whose leading number names the starting network.
std::string startNetworkFilePath();
// MERIDOX.INI, the installation settings both programs and karvmap read.
inline constexpr const char* kSettingsFile = "MERIDOX.INI";
// CHAIN.TXT, the door file MERIDOX reads when the BBS starts it as a door (unless -F names
// another).
inline constexpr const char* kDoorFile = "CHAIN.TXT";

// ---- The BBS's data directory ----------------------------------------------------------------

std::string statusFilePath(std::string_view dataDirectory);    // STATUS.DAT
std::string networksFilePath(std::string_view dataDirectory);  // NETWORKS.DAT
std::string aliasFilePath(std::string_view dataDirectory);     // ALIASES.NET
std::string extraHostsPath(std::string_view dataDirectory);    // SUBS.XTR

// ---- The BBS's text directory (or the editor directory) --------------------------------------

std::string messageLogPath(std::string_view textDirectory);  // MERIDOX.LOG
std::string helpFilePath(std::string_view directory);        // MERIDOX.MSG

// ---- Region information: the subdirectory REGIONS\ of the current directory ------------------

std::string regionInfoIndexPath();            // REGIONS\REGIONS.DAT
std::string regionInfoPath(unsigned number);  // REGIONS\REGIONS.n
// REGIONS\REGIONS.ccc, where ccc are the first three characters of a phone number (its area
// code).
std::string areaCodeInfoPath(std::string_view phone);

// ---- A network's directory: the list files ---------------------------------------------------

// A region's files are numbered by the region, 1 to 255; the pending updates of region r are
// the files numbered r + 256, r + 512 and r + 768, and CONNECT.0's pending additions are
// CONNECT.256, .512 and .768.
//
// Base names of the list files, for code that recognises the files it finds.
inline constexpr const char* kNodeListBase = "BBSLIST";
inline constexpr const char* kConnectionListBase = "CONNECT";
inline constexpr const char* kCalloutBase = "CALLOUT";

std::string nodeListPath(std::string_view directory);     // BBSLIST.NET, the whole network
std::string regionIndexPath(std::string_view directory);  // BBSLIST.0, the region index
std::string nodeRegionPath(std::string_view directory, unsigned region);        // BBSLIST.r
std::string connectionListPath(std::string_view directory);                     // CONNECT.NET
std::string connectionIndexPath(std::string_view directory);                    // CONNECT.0
std::string connectionRegionPath(std::string_view directory, unsigned region);  // CONNECT.r
std::string calloutFilePath(std::string_view directory);                        // CALLOUT.NET
// Wildcard patterns that find every node-list and every connection-list file of a network.
std::string nodeListPattern(std::string_view directory);        // BBSLIST.*
std::string connectionListPattern(std::string_view directory);  // CONNECT.*

// ---- A network's directory: what other nodes sent, and what goes out -------------------------

std::string nodeUpdatePath(std::string_view directory);         // BBSLIST.UPD, pending updates
std::string connectionUpdatePath(std::string_view directory);   // CONNECT.UPD
std::string nodeRequestPath(std::string_view directory);        // BBSLIST.REQ, change requests
std::string connectionRequestPath(std::string_view directory);  // CONNECT.REQ
std::string nodeOutPath(std::string_view directory);            // BBSLIST.OUT, updates kept here
std::string connectionOutPath(std::string_view directory);      // CONNECT.OUT

// ---- A network's directory: the queue files --------------------------------------------------

// The base name of the outbound pending file: "P1", or "P1-P-n" for instance n != 0.
std::string outboundBaseName(unsigned instance);
// P1.NET / P1-P-n.NET, the outbound pending file.
std::string outboundPath(std::string_view directory, unsigned instance);
// Base name of the pending file of undeliverable packets, DEAD.NET.
inline constexpr const char* kDeadFile = "DEAD";
// base.NET: a pending file named by its base name (DEAD, or one the sysop names).
std::string pendingFilePath(std::string_view directory, std::string_view base);
std::string localQueuePath(std::string_view directory);      // LOCAL.NET, local delivery
std::string directiveQueuePath(std::string_view directory);  // MERIDOX.DAT, directives

// ---- Files beside a queue file -----------------------------------------------------------------

// The file beside dosPath with the same base name and this extension.
std::string queueSiblingPath(std::string_view dosPath, std::string_view extension);
// The work file a queue is read under: the base name with extension WRK.
std::string queueWorkPath(std::string_view dosPath);
// The appender's journal beside a queue file: P1.NET gives P1.JNL.
std::string queueJournalPath(std::string_view dosPath);
// The purger's progress mark beside a queue file: DEAD.NET gives DEAD.MRK.
std::string queueMarkPath(std::string_view dosPath);
// Where the incomplete tail of a queue is kept, the n-th of them: DEAD.NET gives DEAD.Q00.
std::string keptTailPath(std::string_view dosPath, unsigned n);

// ---- A network's directory: the directive pass's own files -----------------------------------

std::string directiveWorkPath(std::string_view directory);        // MERIDOX.WRK, the taken queue
std::string directivePassRecordPath(std::string_view directory);  // MERIDOX.PAS
std::string directiveJournalPath(std::string_view directory);     // MERIDOX.JNL
std::string directiveQuarantinePath(std::string_view directory);  // MERIDOX.BAD
std::string pendingMarkPath(std::string_view directory);          // MERIDOX.PND

// ---- A network's directory: routing files ----------------------------------------------------

// BBSDATA.ext: NET, IND (the node index CULDRAVE reads), ROU, REG, ALT.
std::string routingFilePath(std::string_view directory, std::string_view ext);
std::string nodeIndexPath(std::string_view directory);    // BBSDATA.IND
std::string contactFilePath(std::string_view directory);  // CONTACT.NET

// ---- A network's directory: files the controlling node distributes ---------------------------

std::string networkListPath(std::string_view directory);                    // NETWORKS.LST
std::string newsPath(std::string_view directory);                           // KARVNEWS.NET
std::string numberedNewsPath(std::string_view directory, unsigned number);  // KARVNEWS.n
std::string feedbackHeaderPath(std::string_view directory);                 // FBACKHDR.NET
std::string categoriesPath(std::string_view directory);                     // CATEG.NET

// ---- A network's directory: message-base and subscriber lists --------------------------------

std::string messageBaseListPath(std::string_view directory);                   // SUBS.LST
std::string messageBaseListPath(std::string_view directory, unsigned number);  // SUBS.n
std::string messageBaseInfoPath(std::string_view directory);                   // SUBS.INF
std::string allHostsPath(std::string_view directory);                          // NNALL.NET
std::string hostListPath(std::string_view directory, std::string_view key);    // NNkey.NET
// N<sub>.NET, the subscriber list of message base sub (sub as the sysop typed it).
std::string subscriberListPath(std::string_view directory, std::string_view sub);
std::string subscriberListPattern(std::string_view directory);  // N*.NET

// ---- A network's directory: CULDRAVE's lock ---------------------------------------------------

std::string purgerLockPath(std::string_view directory);  // CULDRAVE.LCK

// ---- Coder programs ---------------------------------------------------------------------------

std::string encoderPath(std::string_view directory, uint16_t method);  // ENn.EXE
std::string decoderPath(std::string_view directory, uint16_t method);  // DEn.EXE
// DEn, the decoder's bare name, as the search along PATH looks for it.
std::string decoderProgramName(uint16_t method);

// ---- The BBS's temporary directory ------------------------------------------------------------

// TEMPDE.NET, the file MERIDOX's encoder works on.
std::string encoderTempPath(std::string_view tempDirectory);
// TEMPDE.<instance text>, the file CULDRAVE's decoder works on.
std::string decoderTempPath(std::string_view tempDirectory, std::string_view instanceText);
// BBSLIST.NET and CONNECT.NET: the change files "U" writes before it sends them.
std::string nodeChangeFilePath(std::string_view tempDirectory);
std::string connectionChangeFilePath(std::string_view tempDirectory);
// BBSLIST.net and CONNECT.net: where network net's changed tables are spilled.
std::string nodeSpillPath(std::string_view tempDirectory, unsigned net);
std::string connectionSpillPath(std::string_view tempDirectory, unsigned net);
// MXQnode.net: the feedback file of one node of network net, and the pattern of all of them.
std::string feedbackFilePath(std::string_view tempDirectory, uint16_t node, unsigned net);
std::string feedbackFilePattern(std::string_view tempDirectory, unsigned net);
// MERIDOX.DAT: the routing report before it is sent.
std::string reportFilePath(std::string_view tempDirectory);
// RECOVER.net\, the directory of network net's recovery set, and in it the set's information
// file and its node and connection change marks, beside the list files as "S" would write them.
std::string recoveryDirectory(std::string_view tempDirectory, unsigned net);
std::string recoveryInfoPath(std::string_view setDirectory);               // RECOVER.INF
std::string recoveryNodeChangesPath(std::string_view setDirectory);        // CHANGES.NOD
std::string recoveryConnectionChangesPath(std::string_view setDirectory);  // CHANGES.CON

}  // namespace karv
