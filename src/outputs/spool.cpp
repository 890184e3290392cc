#include "outputs/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/console_text.h"
#include "outputs/appendable.h"
#include "outputs/spool_line.h"

namespace {

/* Lock bytes (see spool.h). Advisory locks leave reads and writes alone. */
constexpr off_t DRAIN_BYTE = 0;
constexpr off_t APPEND_BYTE = 1;

/* Room for any line the service writes, and much more. */
constexpr size_t READ_SIZE = 4096;
/* How much of a damaged line a report shows. */
constexpr size_t SHOWN_BYTES = 100;

int
lockByte(int fd, off_t byte, short type, bool wait)
{
	struct flock fl;

	memset(&fl, 0, sizeof fl);
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = byte;
	fl.l_len = 1;
	for (;;) {
		if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
			return 0;
		if (errno != EINTR)
			return -1;
	}
}

void
unlockByte(int fd, off_t byte)
{
	(void)lockByte(fd, byte, F_UNLCK, false);
}

/* A failed call of a drain, in the perror form behind the file's name. */
void
reportFailure(const char *path, const char *op)
{
	fprintf(stderr, "spool %s: %s: %s\n", path, op, strerror(errno));
}

void
setWhy(char *why, size_t whylen, const char *op)
{
	snprintf(why, whylen, "%s: %s", op, strerror(errno));
}

/*
 * A line that cannot be read back is shown (its first bytes, each one
 * outside blank to tilde as \xNN) and skipped: it is never inserted.
 */
void
reportDamaged(const SpoolDrain *d, off_t start, const char *why,
    const char *bytes, size_t len)
{
	char shown[4 * SHOWN_BYTES + 4];

	escapeBytes(shown, sizeof shown, bytes,
	    len < SHOWN_BYTES ? len : SHOWN_BYTES, "\\");
	if (len > SHOWN_BYTES) {
		size_t n = strlen(shown);
		snprintf(shown + n, sizeof shown - n, "...");
	}
	fprintf(stderr, "spool %s: damaged line at byte %lld skipped, not "
	    "inserted (%s): %s\n", d->path, (long long)start, why, shown);
}

/*
 * Opens the spool for appending, creating it when it is missing. A new
 * file's name must survive a power loss as well as its first line, so
 * *created tells the caller to make the directory durable too.
 */
int
openForAppend(const char *path, int *created)
{
	*created = 0;
	for (int attempt = 0; attempt < 2; attempt++) {
		int fd = open(path, O_RDWR | O_APPEND | O_NOCTTY | O_CLOEXEC);
		if (fd != -1 || errno != ENOENT)
			return fd;
		fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOCTTY |
		    O_CLOEXEC, 0666);
		if (fd != -1) {
			*created = 1;
			return fd;
		}
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

int
syncDirectoryOf(const char *path)
{
	char dir[512];

	folderOf(path, dir, sizeof dir);
	int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd == -1)
		return -1;
	int rc = fsync(fd);
	int saved = errno;
	close(fd);
	errno = saved;
	return rc;
}

/*
 * Reads the line that starts at pos: its first bytes into buf, its whole
 * length into *len (a damaged line may be longer than buf), and whether a
 * line end follows it. 0, or -1 when a read fails.
 */
int
readLine(int fd, off_t pos, char *buf, size_t cap, size_t *len,
    bool *complete)
{
	ssize_t got = pread(fd, buf, cap, pos);
	if (got == -1)
		return -1;
	const char *nl = (const char *)memchr(buf, '\n', (size_t)got);
	*complete = nl != nullptr;
	*len = nl != nullptr ? (size_t)(nl - buf) : (size_t)got;
	if (nl != nullptr || (size_t)got < cap)
		return 0;

	char scratch[READ_SIZE];
	for (off_t at = pos + got;; at += got) {
		got = pread(fd, scratch, sizeof scratch, at);
		if (got == -1)
			return -1;
		nl = (const char *)memchr(scratch, '\n', (size_t)got);
		if (nl != nullptr) {
			*len += (size_t)(nl - scratch);
			*complete = true;
			return 0;
		}
		*len += (size_t)got;
		if ((size_t)got < sizeof scratch)
			return 0;
	}
}

/*
 * At the end of the file, with tail bytes after the last line end.
 * Those bytes are an appender's line still being written, or a line torn
 * by a power loss or a full disk. Under the append lock taken exclusively
 * no appender writes, so a tail then is torn: it is reported and cut off.
 * And when every line before it is done, the whole file is cut to length
 * 0, which keeps the spool small and the next worker's check a single
 * stat. Returns 1 when lines came in meanwhile and reading goes on, else 0.
 */
int
finishAtEnd(SpoolDrain *d, const char *tail, size_t taillen)
{
	struct stat st;
	int more = 0;

	if (lockByte(d->fd, APPEND_BYTE, F_WRLCK, false) == -1) {
		/* an appender is at work; its line is left for the next drain */
		if (errno != EAGAIN && errno != EACCES)
			reportFailure(d->path, "fcntl");
		return 0;
	}
	off_t end = d->pos + (off_t)taillen;
	if (fstat(d->fd, &st) == -1)
		reportFailure(d->path, "fstat");
	else if (st.st_size > end)
		more = 1;
	else if (st.st_size < end)
		fprintf(stderr, "spool %s: cut short by another program while "
		    "being drained\n", d->path);
	else {
		if (taillen > 0)
			reportDamaged(d, d->pos, "no line end, torn", tail, taillen);
		off_t keep = d->kept ? d->pos : 0;
		if (keep < end && (ftruncate(d->fd, keep) == -1 ||
		    fdatasync(d->fd) == -1))
			reportFailure(d->path, "ftruncate");
	}
	unlockByte(d->fd, APPEND_BYTE);
	return more;
}

/*
 * Whether the file ends in the middle of a line: 1 or 0, -1 with why when
 * that cannot be found out.
 */
int
endsInsideALine(int fd, char *why, size_t whylen)
{
	struct stat st;
	char last;

	if (fstat(fd, &st) == -1) {
		setWhy(why, whylen, "fstat");
		return -1;
	}
	if (!S_ISREG(st.st_mode)) {
		snprintf(why, whylen, "not a regular file");
		return -1;
	}
	if (st.st_size == 0)
		return 0;
	if (pread(fd, &last, 1, st.st_size - 1) != 1) {
		setWhy(why, whylen, "pread");
		return -1;
	}
	return last != '\n';
}

/*
 * Appends the line under the append lock and makes it durable. line[0]
 * is a line end, written only after a torn line: a line torn by a power
 * loss or a full disk must not swallow this one. The lock is shared with
 * other appenders, whose lines may show only in part while they are
 * written; so when the end looks torn, it is looked at again under the
 * lock held alone, when no line is being written.
 */
int
appendLine(int fd, const char *line, size_t len, char *why, size_t whylen)
{
	const char *out = line + 1;
	size_t n = len;
	int torn;

	if (lockByte(fd, APPEND_BYTE, F_RDLCK, true) == -1) {
		setWhy(why, whylen, "fcntl");
		return -1;
	}
	torn = endsInsideALine(fd, why, whylen);
	if (torn == 1) {
		/* let go first: two appenders that both wait to turn their
		 * shared lock into an exclusive one would wait for ever */
		unlockByte(fd, APPEND_BYTE);
		if (lockByte(fd, APPEND_BYTE, F_WRLCK, true) == -1) {
			setWhy(why, whylen, "fcntl");
			return -1;
		}
		torn = endsInsideALine(fd, why, whylen);
	}
	if (torn == -1)
		return -1;
	if (torn == 1) {
		out = line;
		n++;
	}
	ssize_t w = write(fd, out, n);
	if (w == -1) {
		setWhy(why, whylen, "write");
		return -1;
	}
	if ((size_t)w != n) {
		snprintf(why, whylen, "write: %zd of %zu bytes written", w, n);
		return -1;
	}
	if (fdatasync(fd) == -1) {
		setWhy(why, whylen, "fdatasync");
		return -1;
	}
	return 0;
}

} // namespace

/* Appends text (one or more whole lines, after a line end at text[0])
 * with one write and one fdatasync. */
static int
appendLines(const char *path, const char *text, size_t len, char *why,
    size_t whylen)
{
	int created, rc;
	int fd = openForAppend(path, &created);

	if (fd == -1) {
		setWhy(why, whylen, "open");
		return -1;
	}
	rc = appendLine(fd, text, len, why, whylen);
	if (rc == 0 && created && syncDirectoryOf(path) == -1) {
		setWhy(why, whylen, "fsync of its directory");
		rc = -1;
	}
	/* the close lets the append lock go */
	close(fd);
	return rc;
}

static bool
arrivalFits(SpoolTime arrival, char *why, size_t whylen)
{
	if (arrival >= 0 && arrival <= SPOOL_ARRIVAL_MAX)
		return true;
	snprintf(why, whylen, "the clock's time %lld is outside 0 to %lld",
	    arrival, SPOOL_ARRIVAL_MAX);
	return false;
}

int
appendToSpoolFile(const char *path, const InverterReading *r, SpoolTime arrival,
    char *why, size_t whylen, uint64_t key)
{
	char line[1 + SPOOL_LINE_SIZE] = "\n";
	int len = formatSpoolLine(line + 1, sizeof line - 1, r, arrival, key);

	if (!arrivalFits(arrival, why, whylen))
		return -1;
	if (len < 0) {
		snprintf(why, whylen, "the reading does not fit a spool line");
		return -1;
	}
	return appendLines(path, line, (size_t)len, why, whylen);
}

int
appendBatchToSpoolFile(const char *path, const SpoolEntry *e, int n,
    char *why, size_t whylen)
{
	size_t cap = 1 + (size_t)n * SPOOL_LINE_SIZE;
	char *text = (char *)malloc(cap);
	size_t len = 0;
	int rc = -1;

	if (text == nullptr) {
		setWhy(why, whylen, "malloc");
		return -1;
	}
	text[0] = '\n';
	for (int i = 0; i < n; i++) {
		if (!arrivalFits(e[i].arrival, why, whylen))
			goto out;
		int l = formatSpoolLine(text + 1 + len, cap - 1 - len,
		    &e[i].reading, e[i].arrival, e[i].key);
		if (l < 0) {
			snprintf(why, whylen, "the reading does not fit a spool line");
			goto out;
		}
		len += (size_t)l;
	}
	rc = appendLines(path, text, len, why, whylen);
out:
	free(text);
	return rc;
}

int
spoolHasContent(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0 && st.st_size > 0;
}

int
beginDrain(SpoolDrain *d, const char *path)
{
	d->path = path;
	d->fd = -1;
	d->pos = 0;
	d->taken = -1;
	d->kept = 0;

	int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (fd == -1) {
		if (errno == ENOENT)
			return 0;
		reportFailure(path, "open");
		return -1;
	}
	if (lockByte(fd, DRAIN_BYTE, F_WRLCK, false) == -1) {
		int busy = errno == EAGAIN || errno == EACCES;
		if (!busy)
			reportFailure(path, "fcntl");
		close(fd);
		return busy ? 0 : -1;
	}
	d->fd = fd;
	return 1;
}

int
nextSpooled(SpoolDrain *d, InverterReading *r, SpoolTime *arrival,
    uint64_t *key)
{
	char buf[READ_SIZE];

	if (d->taken != -1)
		d->kept = 1;
	d->taken = -1;
	for (;;) {
		size_t len;
		bool complete;
		if (readLine(d->fd, d->pos, buf, sizeof buf, &len, &complete) == -1) {
			reportFailure(d->path, "pread");
			return -1;
		}
		if (!complete) {
			if (finishAtEnd(d, buf, len) == 1)
				continue;
			return 0;
		}
		off_t start = d->pos;
		d->pos += (off_t)len + 1;
		/* an empty line follows a torn one; "done" lines were stored */
		if (len == 0 || (len > SPOOL_STATE_LENGTH &&
		    memcmp(buf, SPOOL_DONE, SPOOL_STATE_LENGTH) == 0 &&
		    buf[SPOOL_STATE_LENGTH] == ' '))
			continue;
		const char *why;
		int done;
		if (len >= sizeof buf) {
			reportDamaged(d, start, "longer than any spool line", buf,
			    len);
			continue;
		}
		if (parseSpoolLine(buf, len, r, arrival, &done, &why, key) == -1) {
			reportDamaged(d, start, why, buf, len);
			continue;
		}
		d->taken = start;
		return 1;
	}
}

int
markStored(SpoolDrain *d)
{
	if (d->taken == -1)
		return -1;
	if (pwrite(d->fd, SPOOL_DONE, SPOOL_STATE_LENGTH, d->taken) !=
	    (ssize_t)SPOOL_STATE_LENGTH) {
		reportFailure(d->path, "pwrite");
		return -1;
	}
	d->taken = -1;
	/*
	 * Durable at once: a power loss later in the drain must not bring
	 * back as "todo" a reading that is in the table, or it would be
	 * stored twice. This costs the drain about a fifth of its rate.
	 */
	if (fdatasync(d->fd) == -1) {
		reportFailure(d->path, "fdatasync");
		return -1;
	}
	return 0;
}

void
endDrain(SpoolDrain *d)
{
	if (d->fd == -1)
		return;
	close(d->fd);
	d->fd = -1;
}
