/*
 * tblkit32.h - the public interface of the TBLKIT32 table library.
 *
 * TBLKIT32 reads and writes dBASE-format files: DBF tables, DBT memo files
 * beside them and NDX single-key B-tree indexes.  Every export is a plain C
 * function; every table call takes the DbfTable that DbfOpen, DbfUse or
 * DbfCreate returned.  Failures are reported only by return values.
 *
 * Widths: a record number or count is int32_t, a field number, index slot or
 * status is int16_t, an operating-system handle is uint32_t.
 *
 * The library keeps no lock of its own: a client that calls it from several
 * threads serializes its calls.  Between processes, tables are shared through
 * share modes and byte-range locks (DbfLock, DbfUnlock).
 *
 * A table must not be used across fork(): the child opens the table again.
 * A descriptor the child shares with its parent shares the parent's
 * byte-range locks, so neither process's locks would keep the other out.
 *
 * Writes reach the kernel before a call returns but are never synced to
 * disk: a process that crashes loses nothing a call had returned; a power
 * loss or a crash of the system may lose the last writes.  DbfPack alone
 * syncs: its new files reach the disk before they replace the table.
 */
#ifndef TBLKIT32_H
#define TBLKIT32_H

#include <stdint.h>

#if defined(TBLKIT32_BUILDING)
#define TBLKIT_API __attribute__((visibility("default")))
#else
#define TBLKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status codes: the one list of the library.  A code in -1 to -5 means      */
/* different things for different calls; each call's comment says which.    */
/* ------------------------------------------------------------------------ */

#define DBF_OK 0

/* Table core */
#define DBF_ERR_FAILED (-1)         /* seek, read, write, lock or close refused, bad record */
#define DBF_ERR_LOCK_STATE (-2)     /* DbfLock/DbfUnlock: lock state forbids it */
#define DBF_ERR_BAD_DATE (-2)       /* FldReplace: not an 8-character valid date */
#define DBF_ERR_BAD_RECNO (-3)      /* DbfLock: record number out of range */
#define DBF_ERR_NULL_VALUE (-4)     /* FldReplace: value pointer is null */
#define DBF_ERR_BAD_FIELD (-5)      /* FldReplace: bad field number or type; DbfCreate: the
                                       field list does not fit the file format */
#define DBF_ERR_NO_MEMORY (-50)     /* memory not available */
#define DBF_ERR_ACCESS_DENIED (-51) /* the operating system denied access */
#define DBF_ERR_TOO_MANY_FILES (-52)
#define DBF_ERR_NOT_FOUND (-53)      /* table file or its path not found */
#define DBF_ERR_INVALID_HANDLE (-54) /* DbfCreate: write refused, invalid handle */
#define DBF_ERR_WRITE_FAULT (-55)    /* DbfCreate: write fault */
#define DBF_ERR_READ_FAILED (-56)    /* DbfOpen: header, descriptor or pack journal unusable */
#define DBF_ERR_NOT_DBF (-57)        /* DbfOpen: version byte is no DBF version */
#define DBF_ERR_NO_MEMO_FILE (-58)   /* DbfOpen: the memo file is missing */
#define DBF_ERR_OS (-999)            /* any other operating-system error */

/* Memo files */
#define MEMO_ERR_NOT_MEMO (-2)  /* the field is not of type M */
#define MEMO_ERR_SEEK (-3)      /* MemoRead: memo file cannot be positioned */
#define MEMO_ERR_BAD_BLOCK (-3) /* MemoWrite: block number not below the next free block */
#define MEMO_ERR_READ (-4)      /* memo file cannot be read (MemoWrite: its next free block) */

/* Conversions */
#define CVT_ERR_BAD_DATE (-1)
#define CVT_ERR_BLANK_DATE (-2) /* 8 blanks; the day number is set to 1.0E+100 */
#define CVT_ERR_OVERFLOW (-1)   /* the number does not fit; output holds only '*' */

/* Indexes */
#define NDX_ERR_NULL_PAGE (-110)
#define NDX_ERR_READ (-111)
#define NDX_ERR_WRITE (-112)
#define NDX_ERR_NO_INDEX (-113)
#define NDX_ERR_CREATE (-114)
#define NDX_ERR_NOT_OPEN (-115)
#define NDX_ERR_KEY_TYPE (-116)
#define NDX_ERR_OPEN (-117)
#define NDX_ERR_WORK_FILE (-118)
#define NDX_ERR_EXPRESSION (-119)

/* Key expressions (internal results, listed for completeness) */
#define EXPR_ERR_COMPILE (-1)
#define EXPR_ERR_EVAL (-1)

/* Positive results */
#define DBF_BOF 1 /* DbfSkip/NdxSkip: stopped on the first record */
#define DBF_EOF 3 /* DbfSkip/NdxSkip: ran past the last record */
#define NDX_SEEK_EXACT 0
#define NDX_SEEK_PARTIAL 1
#define NDX_SEEK_AFTER 2
#define NDX_SEEK_EOF 255

/* Open modes of DbfOpen; every other value acts as DBF_OPEN_SHARED.
 * A DBF_OPEN_READONLY table refuses every write.  Its locks exclude every
 * other table's locks, read-only or not, wherever its file can be opened
 * for writing (the library opens it so underneath, and writes nothing).  On
 * a file or file system that cannot be written (a read-only file or mount)
 * its locks are shared: they exclude the locks of tables that can write,
 * but two read-only tables may both hold the same record or the whole
 * table. */
#define DBF_OPEN_SHARED 1
#define DBF_OPEN_EXCLUSIVE 2
#define DBF_OPEN_READONLY 3

/* Index key types (NdxHeader.keyType) */
#define NDX_KEY_CHARACTER 0
#define NDX_KEY_NUMERIC 1

#define DBF_LOCK_BASE 1000000000L
#define DBF_LOCK_TIMEOUT 2000 /* milliseconds */
#define MEMO_BLOCK_SIZE 512
#define NDX_PAGE_SIZE 512

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

#pragma pack(push, 1)
/* One field: 17 bytes, no padding.  The element of a table's field array and
 * of the list given to DbfCreate.  Widths outside 0..255 are refused by
 * DbfCreate with DBF_ERR_BAD_FIELD (the file stores the width in one byte). */
typedef struct DbfFieldDesc {
  char name[12];    /* NUL-terminated; at most 11 significant characters */
  char type;        /* 'C', 'N', 'F' (a number, as N), 'D', 'L', 'M' */
  int16_t width;    /* bytes in the record */
  int16_t decimals; /* decimal places (numeric fields) */
} DbfFieldDesc;
#pragma pack(pop)

/* A compiled key expression: an opaque byte block owned by its index. */
typedef struct KeyProgram KeyProgram;

/* The in-memory copy of an index file's header page (page 0). */
typedef struct NdxHeader {
  int32_t rootPage;     /* page number of the root page */
  int32_t pageCount;    /* pages in the file, header included */
  int32_t reserved;     /* written as 0, never read */
  uint16_t keyLength;   /* key bytes */
  uint16_t keysPerPage; /* 504 / (keyLength + 8) */
  uint16_t keyType;     /* NDX_KEY_CHARACTER or NDX_KEY_NUMERIC */
  uint32_t entrySize;   /* keyLength + 8 */
  uint8_t reserved2;
  uint8_t uniqueFlag;   /* always 0 */
  char expression[488]; /* NUL-terminated key expression */
} NdxHeader;

/* One attached index (a slot of DbfTable.indexes). */
typedef struct NdxIndex {
  int16_t indexFile;       /* file handle; -1 marks a free slot */
  int32_t parentPage;      /* page from which the last descent was made */
  int32_t currentPage;     /* page holding the current entry */
  int32_t entryRecord;     /* record of the current entry; 0 for none */
  KeyProgram *keyProgram;  /* compiled key expression, owned */
  NdxHeader header;        /* copy of page 0 */
  uint16_t pathDepth;      /* path slot recorded last */
  int32_t *path;           /* path[0] = capacity; pages from the root down, owned */
} NdxIndex;

/* The open-table record.  Allocated by DbfOpen/DbfCreate, freed by DbfClose.
 * recordBuffer always holds a whole record image; fieldPointers[0] points
 * at recordBuffer + 1 and each next field starts width bytes later. */
typedef struct DbfTable {
  int16_t version;          /* header byte 0 & 0x83: 0x03 or 0x83 */
  uint8_t updateYear;       /* header bytes 1-3 as read at open; the year as
                               years since 1900 (127 for 2027) where this
                               library wrote it, a byte below 100 perhaps a
                               year's last two digits */
  uint8_t updateMonth;
  uint8_t updateDay;
  int32_t recordCount;
  int16_t headerLength;     /* position of record 1 */
  int16_t recordLength;     /* deletion flag included */
  int16_t fieldCount;       /* (headerLength - 33) / 32 */
  DbfFieldDesc *fields;     /* fieldCount descriptors */
  int16_t headerDirty;      /* nonzero once a record was written */
  int16_t openMode;         /* mode given to DbfOpen */
  uint32_t tableFile;       /* handle of the DBF file */
  uint32_t memoFile;        /* handle of the DBT file (memo tables only) */
  int32_t currentRecord;    /* 1-based */
  int32_t lockState;        /* -1 none, 0 whole table, n record n */
  char *recordBuffer;       /* recordLength bytes */
  char **fieldPointers;     /* fieldCount pointers into recordBuffer */
  int16_t indexCount;       /* index slots; -1 before any index */
  int16_t controllingIndex; /* slot ordering navigation; -1 natural order */
  NdxIndex *indexes;        /* indexCount slots */
} DbfTable;

/* ------------------------------------------------------------------------ */
/* Library                                                                   */
/* ------------------------------------------------------------------------ */

/* Stores 1, 0 and 104 and returns 0. */
TBLKIT_API int16_t MorvexVersion(char *major, char *minor, int16_t *build);

/* ------------------------------------------------------------------------ */
/* Opening and closing tables                                                */
/* ------------------------------------------------------------------------ */

/* Opens a table in the given mode; stores 0 or -50..-58, -999 in *status.
 * A pack killed while it swapped the table and its memo file is finished or
 * undone first (the journal NAME.DBF-pack beside the table says how); while
 * a pack runs, the open is refused with -999. */
TBLKIT_API DbfTable *DbfOpen(const char *fileName, int16_t mode, int16_t *status);
/* DbfOpen with DBF_OPEN_SHARED; the status is discarded. */
TBLKIT_API DbfTable *DbfUse(const char *fileName);
/* Writes the header back if needed and releases everything: 0 or -1. */
TBLKIT_API int16_t DbfClose(DbfTable *table);
/* Closes every open table, the last opened first. */
TBLKIT_API void DbfCloseAll(void);
/* The first open table of that base name (at most 8 characters), or null. */
TBLKIT_API DbfTable *DbfHandle(const char *baseName);

/* ------------------------------------------------------------------------ */
/* Navigation                                                                */
/* ------------------------------------------------------------------------ */

/* A table others may write (shared or read-only) counts the records its
 * header held at open; a move, seek or walk landing on a record beyond that
 * count reads the header's count again first, so records other processes
 * appended are reached (DbfReccount then tells the new count). */
TBLKIT_API int32_t DbfGo(DbfTable *table, int32_t record);  /* record or -1 */
TBLKIT_API int16_t DbfTop(DbfTable *table);                 /* 0 or -1 */
TBLKIT_API int16_t DbfBottom(DbfTable *table);              /* 0 or -1 */
TBLKIT_API int16_t DbfSkip(DbfTable *table, int32_t count); /* 0, DBF_BOF, DBF_EOF, -1 */
TBLKIT_API int32_t DbfRecno(const DbfTable *table);
TBLKIT_API int32_t DbfReccount(const DbfTable *table);
/* Copies record n (recordLength bytes) into buffer: 0 or -1. */
TBLKIT_API int16_t DbfReadRec(DbfTable *table, int32_t record, char *buffer);

/* ------------------------------------------------------------------------ */
/* Fields                                                                    */
/* ------------------------------------------------------------------------ */

TBLKIT_API int16_t FldCount(const DbfTable *table);
TBLKIT_API int16_t FldNRef(const DbfTable *table, int16_t field);
/* buffer of at least 11 bytes: 0 or -1 */
TBLKIT_API int16_t FldName(const DbfTable *table, int16_t field, char *buffer);
TBLKIT_API char FldType(const DbfTable *table, int16_t field); /* letter or (char)0xFF */
TBLKIT_API int16_t FldWidth(const DbfTable *table, int16_t field);
TBLKIT_API int16_t FldDecimals(const DbfTable *table, int16_t field);
TBLKIT_API char *FldPtr(const DbfTable *table, int16_t field);
/* buffer of at least width + 1 bytes: buffer or null */
TBLKIT_API char *FldCopy(const DbfTable *table, int16_t field, char *buffer);
TBLKIT_API double FldValue(const DbfTable *table, int16_t field);
TBLKIT_API int16_t FldTrue(const DbfTable *table, int16_t field);
/* The first field whose stored name the first 10 characters of name spell,
 * without regard to the case of ASCII letters ("iso_a2", "ISO_A2" and
 * "Iso_A2" name one field; of names that differ only in case the first in
 * the table wins), or -1.  Key expressions look names up the same way. */
TBLKIT_API int16_t FldRef(const DbfTable *table, const char *name);
/* value: text (C, M, D), int16_t (L) or double (N, and F, stored as N):
 * 0, -2, -4 or -5, and for N and F, CVT_ERR_OVERFLOW (-1), the field
 * unchanged, when not even the number rounded to a whole fits the width
 * (123456 in N(5,3)), or it is NaN or infinite.  A number is stored
 * right-justified with the field's decimals, as CvtDoubleToAscii writes it
 * (3 in N(5,0) is "    3", 2.5 in N(6,2) "  2.50"), or, where they do not
 * fit beside the integer part and sign, with as many as fit, rounded
 * (19218883.7243 in N(19,11) is "19218883.7243000008", 12345.4 in N(5,3)
 * "12345"). */
TBLKIT_API int16_t FldReplace(DbfTable *table, int16_t field, const void *value);

/* ------------------------------------------------------------------------ */
/* Writing, creating, locking, deletion marks                               */
/* ------------------------------------------------------------------------ */

/* 0 = append.  With a controlling index, the record's entry follows the
 * write (other attached indexes do not: NdxReindex); a failure of that key
 * maintenance is not reported, and leaves the index whole but lacking the
 * key until NdxReindex. */
TBLKIT_API int16_t DbfWriteRec(DbfTable *table, int32_t record);
TBLKIT_API int32_t DbfAppend(DbfTable *table);
TBLKIT_API int32_t DbfAllocRec(DbfTable *table);
/* Creates (replacing) the table and, with a memo field, its memo file, then
 * opens it shared.  *status: 0, the statuses of DbfOpen, -54, -55, or
 * DBF_ERR_BAD_FIELD (nothing created) for a negative count, a null list, a
 * width outside 0..255, or a record or header longer than 32,767 bytes. */
TBLKIT_API DbfTable *DbfCreate(const char *fileName, int16_t fieldCount,
                               const DbfFieldDesc *fields, int16_t *status);
TBLKIT_API int16_t DbfLock(DbfTable *table, int32_t record);   /* 0 = whole table */
TBLKIT_API int16_t DbfUnlock(DbfTable *table, int32_t record); /* 0 = whole table */
TBLKIT_API int16_t DbfDelete(DbfTable *table, int32_t record);
TBLKIT_API int16_t DbfRecall(DbfTable *table, int32_t record);
TBLKIT_API int16_t DbfDeleted(const DbfTable *table);

/* ------------------------------------------------------------------------ */
/* Maintenance                                                               */
/* ------------------------------------------------------------------------ */

/* First matching record from the current one on, in the order DbfSkip
 * moves, or 0 (none to the end, a memo field, a null value, a failed move).
 * value: blank-padded text (C, D), a double (N, F) or an int16_t (L).  A
 * buffer that holds no record (an empty table, the blank image past the
 * end) never matches. */
TBLKIT_API int32_t DbfLocate(DbfTable *table, int16_t field, const void *value);
/* An empty table of FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3 and
 * FIELD_DEC N 3, open, or null. */
TBLKIT_API DbfTable *DbfCreateExtended(const char *fileName);
/* A new open table whose fields are the rows of source, or null; rows
 * other dBASE tools could not read (a type other than C, N, F, D, L, M, a
 * width outside 1..255 or not 8 for D, 1 for L, 10 for M, a blank name, or
 * a name repeated, in any case) give null and create nothing. */
TBLKIT_API DbfTable *DbfCreateFromExtended(const char *fileName, DbfTable *source);
/* Removes the marked records of the closed table fileName; with copyMemos
 * the memo texts are copied into a new, compact memo file.  Returns 0, a
 * status of DbfOpen, -1 when the table lock is not had within 2 seconds or
 * an I/O, a rename or a memo text of 32,767 bytes or more fails,
 * DBF_ERR_ACCESS_DENIED while another open of the table or its memo file
 * exists, DBF_ERR_NO_MEMORY, or the status of a failed work-file creation.
 * On failure the table and its memo file are as they were. */
TBLKIT_API int16_t DbfPack(const char *fileName, int16_t copyMemos);

/* ------------------------------------------------------------------------ */
/* Memo texts                                                                */
/* ------------------------------------------------------------------------ */

/* Text length (0: no memo), or MEMO_ERR_NOT_MEMO, DBF_ERR_FAILED (record),
 * MEMO_ERR_SEEK, MEMO_ERR_READ.  A text longer than the buffer is cut: the
 * result is then size and buffer[size - 1] is NUL. */
TBLKIT_API int16_t MemoRead(DbfTable *table, int16_t field, int32_t record, char *buffer,
                            int16_t size);
/* length, or MEMO_ERR_NOT_MEMO, DBF_ERR_FAILED (record, bad length, failed
 * write), MEMO_ERR_READ (next free block unreadable), MEMO_ERR_BAD_BLOCK;
 * nothing is written on the last two.  The field stores the block number
 * right-justified ("         7"). */
TBLKIT_API int16_t MemoWrite(DbfTable *table, int16_t field, int32_t record, const char *text,
                             int16_t length);

/* ------------------------------------------------------------------------ */
/* Conversions                                                               */
/* ------------------------------------------------------------------------ */

/* date: CCYYMMDD; a NUL within the 8 characters ends it, the positions
 * from it on reading as blanks ("" is the blank date). */
TBLKIT_API int16_t CvtDateToIndex(const char *date, double *dayNumber);
TBLKIT_API char *CvtDateToChar(const char *date, const char *picture, char *output);
TBLKIT_API char *CvtCharToDate(const char *text, const char *picture, char *output);
TBLKIT_API double CvtAsciiToDouble(const char *text, int16_t length);
/* |width| (at most 128) positions, right-justified; decimals above 0 put a
 * point before the last min(decimals, 15, |width| - 1) digits, even when
 * none is left (width 1: "." for a value that rounds to 0).  0, or
 * CVT_ERR_OVERFLOW with |width| asterisks and no terminator. */
TBLKIT_API int16_t CvtDoubleToAscii(double value, int16_t width, int16_t decimals, char *output);

/* ------------------------------------------------------------------------ */
/* Indexes                                                                   */
/* ------------------------------------------------------------------------ */

TBLKIT_API int16_t NdxOpen(DbfTable *table, const char *fileName); /* slot or status */
TBLKIT_API int16_t DbfSetIndex(DbfTable *table, int16_t slot);
TBLKIT_API int16_t NdxClose(DbfTable *table, int16_t slot);
TBLKIT_API int16_t NdxCloseAll(DbfTable *table);
TBLKIT_API int16_t NdxKeyLen(const DbfTable *table, int16_t slot);
/* An index others may write (that of a shared or read-only table) is read
 * under a shared lock of byte DBF_LOCK_BASE of the index file for the length
 * of each call that reads it, which waits up to DBF_LOCK_TIMEOUT for key
 * maintenance under way in another open (-1 when it does not end): each such
 * read sees the tree between two maintenance operations, and takes the root
 * from the index header again (another open may have rebuilt the index).  A walk takes the
 * entries after its own from the leaf it last read, and past them finds its
 * place in the tree again, so it reaches every entry whose key did not
 * change meanwhile once, in key order, and ends only after the last key.  A status of found (0, 1 or 2; 0 for the moves) means the
 * table stands on the record found: one the table cannot move to makes it
 * -1. */
/* key: NUL-terminated text (character index) or a double (numeric, date) */
TBLKIT_API int16_t DbfSeek(DbfTable *table, const void *key);
TBLKIT_API int16_t NdxTop(DbfTable *table);
TBLKIT_API int16_t NdxBottom(DbfTable *table);
TBLKIT_API int16_t NdxSkip(DbfTable *table, int32_t count);
/* NdxCreate and NdxReindex index every record the file holds when they run
 * (the header's count, read under the whole-table lock they take, and keep);
 * when that lock is not had within DBF_LOCK_TIMEOUT (another open holds a
 * record or the table) they return -1 and change no file, since a record
 * rewritten meanwhile would be indexed under its old key.
 * Builds the index into a new file beside fileName and renames it into
 * place only once it is complete, then attaches it: a failed build leaves a
 * file already under the name as it was.  A file that is open anywhere is
 * refused with -114.  Returns the slot, or a negative status. */
TBLKIT_API int16_t NdxCreate(DbfTable *table, const char *fileName, const char *expression);
/* Rebuilds an attached index in place; -119 when its key reads a table that
 * has closed (the file is left as it was).  An index others may have open is
 * rewritten under the exclusive lock of byte DBF_LOCK_BASE of its file, so
 * that no reader sees it half written: -112, the file as it was, when that
 * lock is not had within DBF_LOCK_TIMEOUT. */
TBLKIT_API int16_t NdxReindex(DbfTable *table, int16_t slot);

#ifdef __cplusplus
}
#endif

#endif /* TBLKIT32_H */
