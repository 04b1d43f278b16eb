#!/usr/bin/perl
# Reads one NDX index of a table with Perl XBase (Debian's libdbd-xbase-perl),
# an independent reader, and prints what it sees.
#
#   perl_xbase_walk.pl TABLE INDEX C|N [SEARCH-KEY ...]
#
# Output, one item a line:
#   entry KEY<TAB>RECORD  every entry of the index in key order (XBase::Index)
#   cursor REC REC ...    the table's records in index order (an XBase cursor)
#   find KEY<TAB>RECORD   the first record at or after each search key, or eof
# Record numbers are 1-based. Numeric keys (N) print with 17 significant
# digits, so that equal doubles print equally; character keys as raw bytes.
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($table_file, $index_file, $type, @keys) = @ARGV;
die "usage: $0 TABLE INDEX C|N [KEY ...]\n" unless defined $type;
binmode STDOUT;
my $show = sub { $type eq 'N' ? sprintf('%.17g', $_[0]) : $_[0] };

my $index = XBase::Index->new($index_file) or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $record) = $index->fetch) {
  print 'entry ', $show->($key), "\t$record\n";
}

my $table = XBase->new($table_file) or die XBase->errstr;
my $cursor = $table->prepare_select_with_index($index_file) or die $table->errstr;
my @records;
# last_fetched counts records from 0.
while (my @fields = $cursor->fetch) { push @records, $cursor->last_fetched + 1; }
print "cursor @records\n";

for my $key (@keys) {
  $cursor->find_eq($key);
  my @fields = $cursor->fetch;
  print 'find ', $show->($key), "\t", (@fields ? $cursor->last_fetched + 1 : 'eof'), "\n";
}
