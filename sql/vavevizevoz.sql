-- The table that receives one row per decoded inverter message.
--
-- Load it into the service's database, for example:
--   mariadb -u root -p wattledger < sql/vavevizevoz.sql
--
-- Every column takes the full range of what the service can send, so no
-- insert is ever refused or rounded for its values:
--   inverterid  up to 16 bytes, any value but zero. The service connects with
--               the single-byte character set latin1, and a latin1 column
--               stores every byte as it came; VARCHAR keeps trailing blanks.
--   moment      the server's NOW() at the insert; for a reading redelivered
--               from the spool, its arrival time (FROM_UNIXTIME).
--   /10 of a signed 16-bit value   -3276.8 .. 3276.7    DECIMAL(5,1)
--   /100 of a signed 16-bit value  -327.68 .. 327.67    DECIMAL(5,2)
--   p_today, /100 of 0 .. 65535    0.00 .. 655.35       DECIMAL(5,2)
--   p_total, /10 of a signed 32-bit value
--                      -214748364.8 .. 214748364.7      DECIMAL(10,1)
--   h_total, a signed 32-bit value                      INT
--   ac1_p .. ac3_p, signed 16-bit values                SMALLINT
-- The service sends scaled values with six decimals; the digits beyond the
-- scales above are always zero, so DECIMAL stores them exactly.

CREATE TABLE IF NOT EXISTS `vavevizevoz` (
  `id`          BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `inverterid`  VARCHAR(16) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL,
  `moment`      DATETIME NOT NULL,
  `temperature` DECIMAL(5,1) NOT NULL,
  `p_today`     DECIMAL(5,2) NOT NULL,
  `p_total`     DECIMAL(10,1) NOT NULL,
  `h_total`     INT NOT NULL,
  `pv1_u`       DECIMAL(5,1) NOT NULL,
  `pv1_i`       DECIMAL(5,1) NOT NULL,
  `pv2_u`       DECIMAL(5,1) NOT NULL,
  `pv2_i`       DECIMAL(5,1) NOT NULL,
  `pv3_u`       DECIMAL(5,1) NOT NULL,
  `pv3_i`       DECIMAL(5,1) NOT NULL,
  `ac1_u`       DECIMAL(5,1) NOT NULL,
  `ac1_i`       DECIMAL(5,1) NOT NULL,
  `ac1_f`       DECIMAL(5,2) NOT NULL,
  `ac1_p`       SMALLINT NOT NULL,
  `ac2_u`       DECIMAL(5,1) NOT NULL,
  `ac2_i`       DECIMAL(5,1) NOT NULL,
  `ac2_f`       DECIMAL(5,2) NOT NULL,
  `ac2_p`       SMALLINT NOT NULL,
  `ac3_u`       DECIMAL(5,1) NOT NULL,
  `ac3_i`       DECIMAL(5,1) NOT NULL,
  `ac3_f`       DECIMAL(5,2) NOT NULL,
  `ac3_p`       SMALLINT NOT NULL,
  PRIMARY KEY (`id`),
  KEY `inverter_moment` (`inverterid`, `moment`)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

-- Only with --mysql-batch=: the markers of the database writer. The
-- transaction that stores a batch of readings also stores one row here:
-- the batch's key and the keys of all its readings, so that after a lost
-- answer to its COMMIT (a broken connection, a killed server, a cluster
-- node that failed over) a lookup tells whether the batch is in
-- `vavevizevoz`, and a spooled copy of one of its readings is never stored
-- twice. The writer deletes a batch's marker with its next batch once
-- every worker of the batch has its answer; the few others (the writer
-- ended, or a worker gave up waiting and spooled its reading) are deleted
-- when 7 days old. So few stay that a search of every row's keys is cheap.
-- The service's user needs SELECT, INSERT and DELETE on it:
--   GRANT SELECT, INSERT, DELETE ON wattledger.vavevizevoz_stored TO ...
CREATE TABLE IF NOT EXISTS `vavevizevoz_stored` (
  `batch_key`    BIGINT UNSIGNED NOT NULL,
  `reading_keys` MEDIUMTEXT CHARACTER SET latin1 NOT NULL,
  `stored_at`    TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`batch_key`)
) ENGINE=InnoDB;
