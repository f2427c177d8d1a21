/* Section layout of the no-C-runtime programs (brindlex_no_crt_program).
 *
 * GNU ld's default layout gives each kind of input its own section, each padded
 * to the 512-byte file alignment. Here:
 *   .text   code and read-only data: read and execute, never write;
 *   .idata  the import tables and any initialised data: read and write, as the
 *           Windows 95 loader writes the import address table without changing
 *           page protection first; ld finds the import directory by this name;
 *   .bss    zero-filled data, no bytes in the file;
 *   .rsrc   and .reloc, which ld (and the loaders' tools) find by their names.
 * File alignment 512 and section alignment 4096, as Windows 95 requires, stay
 * the linker's defaults. No constructor lists: the programs have no C runtime
 * to run them.
 */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .idata BLOCK(__section_alignment__) :
  {
    /* The order of the grouped sections builds the import directory. */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The null descriptor that ends the import directory. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc)
    *(SORT(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
