# Sourced by the scripts that build, test or package the Linux cross builds:
# reads cmake/architectures.txt, the one list of them, into
#   arch_names                the architectures, in the list's order
#   arch_triplet[ARCH] arch_qemu[ARCH] arch_package[ARCH] arch_tests[ARCH]
#   arch_grids[ARCH] arch_file[ARCH]
# and gives emulator ARCH, the command prefix that runs one of its programs.
arch_names=()
declare -A arch_triplet=() arch_qemu=() arch_package=() arch_tests=() arch_grids=() arch_file=()
while read -r a t q p s g f; do
  case $a in '' | '#'*) continue ;; esac
  arch_names+=("$a")
  arch_triplet[$a]=$t arch_qemu[$a]=$q arch_package[$a]=$p arch_tests[$a]=$s arch_grids[$a]=$g arch_file[$a]=$f
done < "$(dirname "${BASH_SOURCE[0]}")/../cmake/architectures.txt"

# qemu with the cross compiler's sysroot, and that sysroot's libraries ahead
# of the loader's cache: where the machine also has the architecture's own
# libraries through multiarch (libc6:s390x, say), the cache names those, and
# a program that mixes them with the sysroot's loader aborts at its start.
emulator() {  # ARCH
  local triplet=${arch_triplet[$1]:?"emulator: $1 is not in cmake/architectures.txt"}
  echo "${arch_qemu[$1]} -L /usr/$triplet -E LD_LIBRARY_PATH=/usr/$triplet/lib"
}
