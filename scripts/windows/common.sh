# Shared by the Windows scripts: where the cross toolchain lives.
# The prefix is named after the inputs that decide its contents: the cross compiler,
# the Debian suite the sources come from, and the recipe revision below (raise it when
# a build option of the toolchain script changes).
WIN_RECIPE=2
WIN_CACHE="${ZIVORA_WINDOWS_CACHE:-$HOME/.cache/zivora-windows}"
_win_inputs="recipe=$WIN_RECIPE
gcc=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo none)
suite=$(. /etc/os-release && echo "$ID-$VERSION_CODENAME")"
WIN_PREFIX="$WIN_CACHE/$(printf '%s' "$_win_inputs" | sha256sum | cut -c1-12)"
# Present once the toolchain script finished every part.
WIN_READY="$WIN_PREFIX/.stamps/complete"
