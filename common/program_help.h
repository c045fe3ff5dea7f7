/*
 * Keeps two usage texts as constant C strings, one for each program, with no logic and no state.
 * Both end in a newline and fit the help argument of program_info::answer, which writes the bytes
 * to standard output as they are, so a percent sign would need no escape. Nothing here ties the
 * texts to the code that reads the options, so a new or renamed option needs its line edited by
 * hand.
 */
#pragma once

// The --help texts of the client and the publisher. Kept out of their
// entry points so the man pages (made from these texts by help2man at
// package time) and the README's option lists are read side by side.

namespace program_help {

// Adjacent literals join into one string, so each line must carry its own \n. Descriptions start
// after 24 characters ("  --demo" is 8, then 16 spaces); help2man needs at least two spaces there
// to tell an option from its text.
inline constexpr const char *CLIENT =
    "Usage: zelmora [OPTION]...\n"
    "The Zelmora family app: household chores and school effort become stars\n"
    "and rewards. With no option the boot splash starts, the update service\n"
    "checks for packs, then the family client opens over the 3D island.\n"
    "\n"
    "Options:\n"
    "  --demo                the screen host with the offline demo board\n"
    "  --demo --phone        the demo board in a tall phone-shaped window\n"
    "  --island-only         the island full screen (add --window for a window,\n"
    "                        --phone for a tall one)\n"
    "  --splash-preview      the splash, marked as a preview\n"
    "  --gallery DIR         render every UI-kit widget to PNG files in DIR\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version name and code and exit\n"
    "\n"
    "Qt's own options (-geometry WxH+X+Y, -platform NAME) work as usual. Any\n"
    "window can be resized between phone (tall) and desktop (wide) shapes; the\n"
    "card follows.\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME         where the app keeps its pairing, packs and update\n"
    "                        state (default ~/.local/share)\n"
    "  QT_LOGGING_RULES      which log lines show, by category (zelmora.platform,\n"
    "                        zelmora.updates, ...), e.g. \"zelmora.*.debug=true\"\n";

// Serves the top level only: program_info::answer looks at the first argument alone, so
// "zelmora-publish --help" can print this, while "zelmora-publish pack --help" gets nullopt from
// it and is left to the command.
inline constexpr const char *PUBLISH =
    "Usage: zelmora-publish COMMAND [OPTION]...\n"
    "The Zelmora publisher's tool: builds resource packs, writes and signs\n"
    "channel manifests and lays out the updates host tree that clients read.\n"
    "\n"
    "Commands:\n"
    "  keygen                make a signing key pair for manifests\n"
    "  pack                  build a pack (.pck) from a resource folder\n"
    "  release               publish a revision to a channel, signed\n"
    "  rollout               change the rollout percentage of a channel\n"
    "  verify                check a host tree the way a client would\n"
    "  serve                 serve a host tree on loopback for development\n"
    "  keylist               write and sign the host's list of allowed and revoked\n"
    "                        manifest keys\n"
    "\n"
    "Options:\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version name and code and exit\n"
    "\n"
    "Run \"zelmora-publish COMMAND --help\" for the options of one command.\n";

} // namespace program_help
