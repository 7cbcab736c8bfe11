/*
 * Holds the constant list that ties language codes to Windows language identifiers. A reader scans
 * it from the top, compares a code in capitals with the code columns and takes the identifier from
 * the row that fits. Here the identifier is only text in hexadecimal digits;
 * TzqDateTime::ShortDateFormat parses it and maps it to a locale name before asking for format
 * settings. Nothing changes the rows at run time, so all readers share the one array without any
 * set-up call beyond the program's own initialisation.
 */
#include "text/zqLanguageTable.h"

namespace zq {

// Columns are the two-letter code, the name, two three-letter codes, the Windows abbreviation and
// the identifier; an empty text means there is none. The second three-letter code is filled where
// it differs from the first, as in GER and DEU. A two-letter code may recur for regions, so row
// order matters: ShortDateFormat takes the first fitting row with an identifier, and moving row
// 205 above row 35 would turn "EN" from 0809 into 0409. When adding a row, raise the array size,
// renumber the trailing indexes and give a new identifier its name in kLcidNames.
const std::array<TLanguageTableRow, 261> LanguageTable = {{
    {u"AA", u"Afar", u"AAR", u"", u"", u""},                                                       // 0
    {u"AB", u"Abkhazian", u"ABK", u"", u"", u""},                                                  // 1
    {u"AF", u"Afrikaans", u"AFR", u"", u"", u""},                                                  // 2
    {u"SQ", u"Albanian - Albania", u"ALB", u"SQI", u"SQI", u"041C"},                               // 3
    {u"AM", u"Amharic", u"AMH", u"", u"", u""},                                                    // 4
    {u"AR", u"Arabic - Saudi Arabia", u"ARA", u"", u"ARA", u"0401"},                               // 5
    {u"AN", u"Arabic - Algeria", u"ARG", u"", u"ARG", u"1401"},                                    // 6
    {u"HY", u"Armenian - Armenia", u"ARM", u"HYE", u"HYE", u"042B"},                               // 7
    {u"AS", u"Assamese", u"ASM", u"", u"", u""},                                                   // 8
    {u"AE", u"Avestan", u"AVE", u"", u"", u""},                                                    // 9
    {u"AY", u"Aymara", u"AYM", u"", u"", u""},                                                     // 10
    {u"AZ", u"Azeri - Azerbaijan (Latin)", u"AZE", u"", u"AZE", u"042C"},                          // 11
    {u"BA", u"Bashkir", u"BAK", u"", u"", u""},                                                    // 12
    {u"EU", u"Basque", u"BAQ", u"EUS", u"", u""},                                                  // 13
    {u"BE", u"Belarusian", u"BEL", u"", u"BEL", u"0423"},                                          // 14
    {u"BN", u"Bengali", u"BEN", u"", u"", u""},                                                    // 15
    {u"BH", u"Bihari", u"BIH", u"", u"", u""},                                                     // 16
    {u"BI", u"Bislama", u"BIS", u"", u"", u""},                                                    // 17
    {u"BS", u"Bosnian", u"BOS", u"", u"", u""},                                                    // 18
    {u"BR", u"Breton", u"BRE", u"", u"", u""},                                                     // 19
    {u"BG", u"Bulgarian", u"BUL", u"", u"", u""},                                                  // 20
    {u"MY", u"Burmese", u"BUR", u"MYA", u"", u""},                                                 // 21
    {u"CA", u"Catalan", u"CAT", u"", u"CAT", u"0403"},                                             // 22
    {u"CH", u"Chamorro", u"CHA", u"", u"", u""},                                                   // 23
    {u"CE", u"Chechen", u"CHE", u"", u"", u""},                                                    // 24
    {u"ZH", u"Chinese", u"CHI", u"ZHO", u"", u""},                                                 // 25
    {u"CU", u"Church Slavic Slavonic Old Bulgarian", u"CHU", u"", u"", u""},                       // 26
    {u"CV", u"Chuvash", u"CHV", u"", u"", u""},                                                    // 27
    {u"KW", u"Cornish", u"COR", u"", u"", u""},                                                    // 28
    {u"CO", u"Corsican", u"COS", u"", u"", u""},                                                   // 29
    {u"CS", u"Czech", u"CZE", u"CES", u"", u""},                                                   // 30
    {u"DA", u"Danish", u"DAN", u"", u"DAN", u"0406"},                                              // 31
    {u"DV", u"Divehi", u"DIV", u"", u"DIV", u"0465"},                                              // 32
    {u"NL", u"Dutch", u"DUT", u"NLD", u"NLD", u"0413"},                                            // 33
    {u"DZ", u"Dzongkha", u"DZO", u"", u"", u""},                                                   // 34
    {u"EN", u"English", u"ENG", u"", u"ENG", u"0809"},                                             // 35
    {u"EO", u"Esperanto", u"EPO", u"", u"", u""},                                                  // 36
    {u"ET", u"Estonian", u"EST", u"", u"", u""},                                                   // 37
    {u"FO", u"Faroese", u"FAO", u"", u"", u""},                                                    // 38
    {u"FJ", u"Fijian", u"FIJ", u"", u"", u""},                                                     // 39
    {u"FI", u"Finnish", u"FIN", u"", u"FIN", u"040B"},                                             // 40
    {u"FR", u"French", u"FRE", u"FRA", u"FRA", u"040C"},                                           // 41
    {u"FY", u"Western Frisian", u"FRY", u"", u"", u""},                                            // 42
    {u"KA", u"Georgian", u"GEO", u"KAT", u"KAT", u"0437"},                                         // 43
    {u"DE", u"German", u"GER", u"DEU", u"DEU", u"0407"},                                           // 44
    {u"GD", u"Gaelic Scottish Gaelic", u"GLA", u"", u"", u""},                                     // 45
    {u"GA", u"Irish", u"GLE", u"", u"", u""},                                                      // 46
    {u"GL", u"Galician", u"GLG", u"", u"", u""},                                                   // 47
    {u"GV", u"Manx", u"GLV", u"", u"", u""},                                                       // 48
    {u"EL", u"Greek", u"GRE", u"ELL", u"ELL", u"0408"},                                            // 49
    {u"GN", u"Guarani", u"GRN", u"", u"", u""},                                                    // 50
    {u"GU", u"Gujarati", u"GUJ", u"", u"GUJ", u"0447"},                                            // 51
    {u"HT", u"Haitian Haitian Creole ", u"HAT", u"", u"", u""},                                    // 52
    {u"HA", u"Hausa", u"HAU", u"", u"", u""},                                                      // 53
    {u"HE", u"Hebrew", u"HEB", u"", u"HEB", u"040D"},                                              // 54
    {u"HZ", u"Herero", u"HER", u"", u"", u""},                                                     // 55
    {u"HI", u"Hindi", u"HIN", u"", u"HIN", u"0439"},                                               // 56
    {u"HO", u"Hiri Motu", u"HMO", u"", u"", u""},                                                  // 57
    {u"HU", u"Hungarian", u"HUN", u"", u"HUN", u"040E"},                                           // 58
    {u"IS", u"Icelandic", u"ICE", u"ISL", u"ISL", u"040F"},                                        // 59
    {u"IO", u"Ido", u"IDO", u"", u"", u""},                                                        // 60
    {u"II", u"Sichuan Yi", u"III", u"", u"", u""},                                                 // 61
    {u"IU", u"Inuktitut", u"IKU", u"", u"", u""},                                                  // 62
    {u"IE", u"Interlingue", u"ILE", u"", u"", u""},                                                // 63
    {u"IA", u"Interlingua (International Auxiliary Language Association)", u"INA", u"", u"", u""}, // 64
    {u"ID", u"Indonesian", u"IND", u"", u"IND", u"0421"},                                          // 65
    {u"IK", u"Inupiaq", u"IPK", u"", u"", u""},                                                    // 66
    {u"IT", u"Italian", u"ITA", u"", u"ITA", u"0410"},                                             // 67
    {u"JV", u"Javanese", u"JAV", u"", u"", u""},                                                   // 68
    {u"JA", u"Japanese", u"JPN", u"", u"JPN", u"0411"},                                            // 69
    {u"KL", u"Kalaallisut", u"KAL", u"", u"", u""},                                                // 70
    {u"KN", u"Kannada", u"KAN", u"", u"KAN", u"044B"},                                             // 71
    {u"KS", u"Kashmiri", u"KAS", u"", u"", u""},                                                   // 72
    {u"KK", u"Kazakh", u"KAZ", u"", u"", u""},                                                     // 73
    {u"KM", u"Khmer", u"KHM", u"", u"", u""},                                                      // 74
    {u"KI", u"Kikuyu Gikuyu", u"KIK", u"", u"", u""},                                              // 75
    {u"RW", u"Kinyarwanda", u"KIN", u"", u"", u""},                                                // 76
    {u"KY", u"Kirghiz", u"KIR", u"", u"", u""},                                                    // 77
    {u"KV", u"Komi", u"KOM", u"", u"", u""},                                                       // 78
    {u"KO", u"Korean", u"KOR", u"", u"KOR", u"0412"},                                              // 79
    {u"KJ", u"Kuanyama Kwanyama", u"KUA", u"", u"", u""},                                          // 80
    {u"KU", u"Kurdish", u"KUR", u"", u"", u""},                                                    // 81
    {u"LO", u"Lao", u"LAO", u"", u"", u""},                                                        // 82
    {u"LA", u"Latin", u"LAT", u"", u"", u""},                                                      // 83
    {u"LV", u"Latvian", u"LAV", u"", u"", u""},                                                    // 84
    {u"LI", u"Limburgan Limburger Limburgish", u"LIM", u"", u"", u""},                             // 85
    {u"LN", u"Lingala", u"LIN", u"", u"", u""},                                                    // 86
    {u"LT", u"Lithuanian", u"LIT", u"", u"", u""},                                                 // 87
    {u"LB", u"Luxembourgish Letzeburgesch", u"LTZ", u"", u"", u""},                                // 88
    {u"MK", u"Macedonian", u"MAC", u"MKD", u"", u""},                                              // 89
    {u"MH", u"Marshallese", u"MAH", u"", u"", u""},                                                // 90
    {u"ML", u"Malayalam", u"MAL", u"", u"", u""},                                                  // 91
    {u"MI", u"Maori", u"MAO", u"MRI", u"", u""},                                                   // 92
    {u"MR", u"Marathi", u"MAR", u"", u"MAR", u"044E"},                                             // 93
    {u"MS", u"Malay", u"MAY", u"MSA", u"", u""},                                                   // 94
    {u"MG", u"Malagasy", u"MLG", u"", u"", u""},                                                   // 95
    {u"MT", u"Maltese", u"MLT", u"", u"", u""},                                                    // 96
    {u"MO", u"Moldavian", u"MOL", u"", u"", u""},                                                  // 97
    {u"MN", u"Mongolian", u"MON", u"", u"MON", u"0450"},                                           // 98
    {u"NA", u"Nauru", u"NAU", u"", u"", u""},                                                      // 99
    {u"NV", u"Navaho, Navajo", u"NAV", u"", u"", u""},                                             // 100
    {u"NR", u"Ndebele, South", u"NBL", u"", u"", u""},                                             // 101
    {u"ND", u"Ndebele, North", u"NDE", u"", u"", u""},                                             // 102
    {u"NG", u"Ndonga", u"NDO", u"", u"", u""},                                                     // 103
    {u"NE", u"Nepali", u"NEP", u"", u"", u""},                                                     // 104
    {u"NN", u"Norwegian Nynorsk", u"NNO", u"", u"", u""},                                          // 105
    {u"NB", u"Norwegian Bokmal", u"NOB", u"", u"", u""},                                           // 106
    {u"NO", u"Norwegian - Norway (Bokm\u00e5l)", u"NOR", u"", u"NOR", u"0414"},                    // 107
    {u"NY", u"Nyanja Chichewa Chewa", u"NYA", u"", u"", u""},                                      // 108
    {u"OC", u"Occitan (post 1500) Provencal", u"OCI", u"", u"", u""},                              // 109
    {u"OR", u"Oriya", u"ORI", u"", u"", u""},                                                      // 110
    {u"OM", u"Oromo", u"ORM", u"", u"", u""},                                                      // 111
    {u"OS", u"Ossetian Ossetic", u"OSS", u"", u"", u""},                                           // 112
    {u"PA", u"Punjabi", u"PAN", u"", u"PAN", u"0446"},                                             // 113
    {u"FA", u"Persian", u"PER", u"FAS", u"", u""},                                                 // 114
    {u"PI", u"Pali", u"PLI", u"", u"", u""},                                                       // 115
    {u"PL", u"Polish", u"POL", u"", u"", u""},                                                     // 116
    {u"PT", u"Portuguese", u"POR", u"", u"", u""},                                                 // 117
    {u"PS", u"Pushto", u"PUS", u"", u"", u""},                                                     // 118
    {u"QU", u"Quechua", u"QUE", u"", u"", u""},                                                    // 119
    {u"RM", u"Raeto-Romance", u"ROH", u"", u"", u""},                                              // 120
    {u"RO", u"Romanian", u"RUM", u"RON", u"", u""},                                                // 121
    {u"RN", u"Rundi", u"RUN", u"", u"", u""},                                                      // 122
    {u"RU", u"Russian", u"RUS", u"", u"RUS", u"0419"},                                             // 123
    {u"SG", u"Sango", u"SAG", u"", u"", u""},                                                      // 124
    {u"SA", u"Sanskrit", u"SAN", u"", u"SAN", u"044F"},                                            // 125
    {u"SR", u"Serbian", u"SCC", u"SRP", u"", u""},                                                 // 126
    {u"HR", u"Croatian", u"SCR", u"HRV", u"HRV", u"041A"},                                         // 127
    {u"SI", u"Sinhala Sinhalese", u"SIN", u"", u"", u""},                                          // 128
    {u"SK", u"Slovak", u"SLO", u"SLK", u"", u""},                                                  // 129
    {u"SL", u"Slovenian", u"SLV", u"", u"SLV", u"0424"},                                           // 130
    {u"SE", u"Northern Sami", u"SME", u"", u"", u""},                                              // 131
    {u"SM", u"Samoan", u"SMO", u"", u"", u""},                                                     // 132
    {u"SN", u"Shona", u"SNA", u"", u"", u""},                                                      // 133
    {u"SD", u"Sindhi", u"SND", u"", u"", u""},                                                     // 134
    {u"SO", u"Somali", u"SOM", u"", u"", u""},                                                     // 135
    {u"ST", u"Sotho, Southern", u"SOT", u"", u"", u""},                                            // 136
    {u"ES", u"Spanish", u"SPA", u"", u"", u""},                                                    // 137
    {u"SC", u"Sardinian", u"SRD", u"", u"", u""},                                                  // 138
    {u"SS", u"Swati", u"SSW", u"", u"", u""},                                                      // 139
    {u"SU", u"Sundanese", u"SUN", u"", u"", u""},                                                  // 140
    {u"SW", u"Swahili", u"SWA", u"", u"", u""},                                                    // 141
    {u"SV", u"Swedish", u"SWE", u"", u"", u""},                                                    // 142
    {u"TY", u"Tahitian", u"TAH", u"", u"", u""},                                                   // 143
    {u"TA", u"Tamil", u"TAM", u"", u"TAM", u"0449"},                                               // 144
    {u"TT", u"Tatar", u"TAT", u"", u"", u""},                                                      // 145
    {u"TE", u"Telugu", u"TEL", u"", u"TEL", u"044A"},                                              // 146
    {u"TG", u"Tajik", u"TGK", u"", u"", u""},                                                      // 147
    {u"TL", u"Tagalog", u"TGL", u"", u"", u""},                                                    // 148
    {u"TH", u"Thai", u"THA", u"", u"THA", u"041E"},                                                // 149
    {u"BO", u"Tibetan", u"TIB", u"BOD", u"", u""},                                                 // 150
    {u"TI", u"Tigrinya", u"TIR", u"", u"", u""},                                                   // 151
    {u"TO", u"Tonga", u"TON", u"", u"", u""},                                                      // 152
    {u"TN", u"Tswana", u"TSN", u"", u"", u""},                                                     // 153
    {u"TS", u"Tsonga", u"TSO", u"", u"", u""},                                                     // 154
    {u"TK", u"Turkmen", u"TUK", u"", u"", u""},                                                    // 155
    {u"TR", u"Turkish", u"TUR", u"", u"", u""},                                                    // 156
    {u"TW", u"Twi", u"TWI", u"", u"", u""},                                                        // 157
    {u"UG", u"Uighur", u"UIG", u"", u"", u""},                                                     // 158
    {u"UK", u"Ukrainian", u"UKR", u"", u"UKR", u"0422"},                                           // 159
    {u"UR", u"Urdu", u"URD", u"", u"URD", u"0420"},                                                // 160
    {u"UZ", u"Uzbek", u"UZB", u"", u"UZB", u"0443"},                                               // 161
    {u"VI", u"Vietnamese", u"VIE", u"", u"", u""},                                                 // 162
    {u"VO", u"Volapuk", u"VOL", u"", u"", u""},                                                    // 163
    {u"CY", u"Welsh", u"WEL", u"CYM", u"", u""},                                                   // 164
    {u"WA", u"Walloon", u"WLN", u"", u"", u""},                                                    // 165
    {u"WO", u"Wolof", u"WOL", u"", u"", u""},                                                      // 166
    {u"XH", u"Xhosa", u"XHO", u"", u"", u""},                                                      // 167
    {u"YI", u"Yiddish", u"YID", u"", u"", u""},                                                    // 168
    {u"YO", u"Yoruba", u"YOR", u"", u"", u""},                                                     // 169
    {u"ZA", u"Zhuang Chuang", u"ZHA", u"", u"", u""},                                              // 170
    {u"ZU", u"Zulu", u"ZUL", u"", u"", u""},                                                       // 171
    {u"AF", u"Afrikaans - South Africa ", u"", u"", u"AFK", u"0436"},                              // 172
    {u"AR", u"Arabic - Bahrain", u"", u"", u"ARH", u"3C01"},                                       // 173
    {u"AR", u"Arabic - Egypt", u"", u"", u"ARE", u"0C01"},                                         // 174
    {u"AR", u"Arabic - Iraq", u"", u"", u"ARI", u"0801"},                                          // 175
    {u"AR", u"Arabic - Jordan", u"", u"", u"ARJ", u"2C01"},                                        // 176
    {u"AR", u"Arabic - Kuwait", u"", u"", u"ARK", u"3401"},                                        // 177
    {u"AR", u"Arabic - Lebanon", u"", u"", u"ARB", u"3001"},                                       // 178
    {u"AR", u"Arabic - Libya", u"", u"", u"ARL", u"1001"},                                         // 179
    {u"AR", u"Arabic - Oman", u"", u"", u"ARO", u"2001"},                                          // 180
    {u"AR", u"Arabic - Qatar", u"", u"", u"ARQ", u"4001"},                                         // 181
    {u"AR", u"Arabic - Syria", u"", u"", u"ARS", u"2801"},                                         // 182
    {u"AR", u"Arabic - Tunisia", u"", u"", u"ART", u"1C01"},                                       // 183
    {u"AR", u"Arabic - U.A.E.", u"", u"", u"ARU", u"3801"},                                        // 184
    {u"AR", u"Arabic - Yemen", u"", u"", u"ARY", u"2401"},                                         // 185
    {u"EU", u"Basque - Spain", u"", u"", u"EUQ", u"042D"},                                         // 186
    {u"BG", u"Bulgarian", u"", u"", u"BGR", u"0402"},                                              // 187
    {u"ZH", u"Chinese - Hong Kong SAR", u"", u"", u"ZHH", u"0C04"},                                // 188
    {u"ZH", u"Chinese - Macau SAR", u"", u"", u"ZHM", u"1404"},                                    // 189
    {u"ZH", u"Chinese - PRC", u"", u"", u"CHS", u"0804"},                                          // 190
    {u"ZH", u"Chinese - Singapore", u"", u"", u"ZHI", u"1004"},                                    // 191
    {u"ZH", u"Chinese - Taiwan", u"", u"", u"CHT", u"0404"},                                       // 192
    {u"CS", u"Czech", u"", u"", u"CSY", u"0405"},                                                  // 193
    {u"NL", u"Dutch", u"", u"", u"NLB", u"0813"},                                                  // 194
    {u"EN", u"English - Australia", u"", u"", u"ENA", u"0C09"},                                    // 195
    {u"EN", u"English - Belize", u"", u"", u"ENL", u"2809"},                                       // 196
    {u"EN", u"English - Canada", u"", u"", u"ENC", u"1009"},                                       // 197
    {u"EN", u"English - Caribbean", u"", u"", u"ENB", u"2409"},                                    // 198
    {u"EN", u"English - Ireland", u"", u"", u"ENI", u"1809"},                                      // 199
    {u"EN", u"English - Jamaica", u"", u"", u"ENJ", u"2009"},                                      // 200
    {u"EN", u"English - New Zealand", u"", u"", u"ENZ", u"1409"},                                  // 201
    {u"EN", u"English - Philippines", u"", u"", u"ENP", u"3409"},                                  // 202
    {u"EN", u"English - South Africa", u"", u"", u"ENS", u"1C09"},                                 // 203
    {u"EN", u"English - Trinidad", u"", u"", u"ENT", u"2C09"},                                     // 204
    {u"EN", u"English - United States", u"", u"", u"ENU", u"0409"},                                // 205
    {u"EN", u"English - Zimbabwe", u"", u"", u"ENW", u"3009"},                                     // 206
    {u"ET", u"Estonian - Estonia", u"", u"", u"ETI", u"0425"},                                     // 207
    {u"FO", u"Faeroese - Faeroe Islands", u"FAO", u"", u"FOS", u"0438"},                           // 208
    {u"FR", u"French - Belgium", u"", u"", u"FRB", u"080C"},                                       // 209
    {u"FR", u"French - Canada", u"", u"", u"FRC", u"0C0C"},                                        // 210
    {u"FR", u"French - Luxembourg", u"", u"", u"FRL", u"140C"},                                    // 211
    {u"FR", u"French - Monaco", u"", u"", u"FRM", u"180C"},                                        // 212
    {u"FR", u"French - Switzerland", u"", u"", u"FRS", u"100C"},                                   // 213
    {u"MK", u"FYRO Macedonian - FYRO Macedonia", u"MAC", u"MKD", u"MKI", u"042F"},                 // 214
    {u"GL", u"Galician - Spain", u"", u"", u"GLC", u"0456"},                                       // 215
    {u"DE", u"German - Austria", u"", u"", u"DEA", u"0C07"},                                       // 216
    {u"DE", u"German - Liechtenstein", u"", u"", u"DEC", u"1407"},                                 // 217
    {u"DE", u"German - Luxembourg", u"", u"", u"DEL", u"1007"},                                    // 218
    {u"DE", u"German - Switzerland", u"", u"", u"DES", u"0807"},                                   // 219
    {u"IT", u"Italian - Switzerland", u"", u"", u"ITS", u"0810"},                                  // 220
    {u"KK", u"Kazakh - Kazakstan", u"", u"", u"KKZ", u"043F"},                                     // 221
    {u"KY", u"Kyrgyz - Kyrgyzstan", u"KIR", u"", u"KYR", u"0440"},                                 // 222
    {u"LV", u"Latvian - Latvia", u"", u"", u"LVI", u"0426"},                                       // 223
    {u"LT", u"Lithuanian - Lithuania", u"", u"", u"LTH", u"0427"},                                 // 224
    {u"ML", u"Malay - Brunei Darussalam", u"", u"", u"MSB", u"083E"},                              // 225
    {u"ML", u"Malay - Malaysia", u"", u"", u"MSL", u"043E"},                                       // 226
    {u"NN", u"Norwegian - Norway (Nynorsk)", u"", u"", u"NON", u"0814"},                           // 227
    {u"PL", u"Polish - Poland", u"", u"", u"PLK", u"0415"},                                        // 228
    {u"PT", u"Portuguese - Brazil", u"", u"", u"PTB", u"0416"},                                    // 229
    {u"PT", u"Portuguese - Portugal", u"", u"", u"PTG", u"0816"},                                  // 230
    {u"RO", u"Romanian - Romania", u"", u"", u"ROM", u"0418"},                                     // 231
    {u"SR", u"Serbian - Serbia (Cyrillic)", u"", u"", u"SRB", u"0C1A"},                            // 232
    {u"SR", u"Serbian - Serbia (Latin)", u"", u"", u"SRL", u"081A"},                               // 233
    {u"SK", u"Slovak - Slovakia", u"", u"", u"SKY", u"041B"},                                      // 234
    {u"ES", u"Spanish - Argentina", u"", u"", u"ESS", u"2C0A"},                                    // 235
    {u"ES", u"Spanish - Bolivia", u"", u"", u"ESB", u"400A"},                                      // 236
    {u"ES", u"Spanish - Chile", u"", u"", u"ESL", u"340A"},                                        // 237
    {u"ES", u"Spanish - Colombia", u"", u"", u"ESO", u"240A"},                                     // 238
    {u"ES", u"Spanish - Costa Rica", u"", u"", u"ESC", u"140A"},                                   // 239
    {u"ES", u"Spanish - Dominican Republic", u"", u"", u"ESD", u"1C0A"},                           // 240
    {u"ES", u"Spanish - Ecuador", u"", u"", u"ESF", u"300A"},                                      // 241
    {u"ES", u"Spanish - El Salvador", u"", u"", u"ESE", u"440A"},                                  // 242
    {u"ES", u"Spanish - Guatemala", u"", u"", u"ESG", u"100A"},                                    // 243
    {u"ES", u"Spanish - Honduras", u"", u"", u"ESH", u"480A"},                                     // 244
    {u"ES", u"Spanish - Mexico", u"", u"", u"ESM", u"080A"},                                       // 245
    {u"ES", u"Spanish - Nicaragua", u"", u"", u"ESI", u"4C0A"},                                    // 246
    {u"ES", u"Spanish - Panama", u"", u"", u"ESA", u"180A"},                                       // 247
    {u"ES", u"Spanish - Paraguay", u"", u"", u"ESZ", u"3C0A"},                                     // 248
    {u"ES", u"Spanish - Peru", u"", u"", u"ESR", u"280A"},                                         // 249
    {u"ES", u"Spanish - Puerto Rico", u"", u"", u"ESU", u"500A"},                                  // 250
    {u"ES", u"Spanish - Spain (International Sort)", u"", u"", u"ESN", u"0C0A"},                   // 251
    {u"ES", u"Spanish - Spain (Traditional Sort)", u"", u"", u"ESP", u"040A"},                     // 252
    {u"ES", u"Spanish - Uruguay", u"", u"", u"ESY", u"380A"},                                      // 253
    {u"ES", u"Spanish - Venezuela", u"", u"", u"ESV", u"200A"},                                    // 254
    {u"SW", u"Swahili - Kenya", u"", u"", u"SWK", u"0441"},                                        // 255
    {u"SV", u"Swedish - Finland", u"", u"", u"SVF", u"081D"},                                      // 256
    {u"SV", u"Swedish - Sweden", u"", u"", u"SVE", u"041D"},                                       // 257
    {u"TT", u"Tatar - Tatarstan", u"", u"", u"TTT", u"0444"},                                      // 258
    {u"TR", u"Turkish - Turkey", u"", u"", u"TRK", u"041F"},                                       // 259
    {u"VI", u"Vietnamese - Viet Nam", u"", u"", u"VIT", u"042A"},                                  // 260
}};

} // namespace zq
